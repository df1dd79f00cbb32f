/*
 * Exercises exclusive_move and copy_verified against real files in a scratch folder that each test
 * gets for itself. Most tests build a small tree with put, run one operation, and compare tree
 * snapshots or probe single paths, so that an unwanted side effect shows as well as a wrong
 * result. Failures are matched by their exact error text, which makes those strings part of the
 * contract. The copy seam is process-wide state: a test installs a pointer to its own local
 * object, steers or disturbs the copy through it, and the pointer has to be cleared before another
 * test runs.
 */
#include "library/entry_moves.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "base/temp.hpp"
#include "test_support.hpp"

namespace velloma::library {
namespace {

using test::contents;
using test::write;

namespace fs = std::filesystem;

class EntryMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-moves-" + temp::random_suffix(8));
    fs::create_directories(dir_);
  }
  // The seam is cleared here because a failed ASSERT leaves a test early, and one test installs
  // its seam without clearing it. The object it points to is a local of that test and is already
  // gone by now.
  void TearDown() override {
    set_copy_seam(nullptr);
    fs::remove_all(dir_);
  }

  // Missing parent folders are created on the way. The mode is set after the stream has closed, so
  // the umask has no influence on it and a read-only file can still receive its bytes first.
  fs::path put(const fs::path& rel, std::string_view bytes, fs::perms mode = fs::perms(0644)) {
    const auto path = dir_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
    return path;
  }
  // Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
  // type and keeps the permission bits with setuid, setgid and sticky.
  static unsigned mode_of(const fs::path& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Every entry below `root` with its kind, mode and bytes, so that two trees
  // compare in one expectation.
  static std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = fs::relative(e.path(), root).string();
      // Links have to be tested first: is_directory follows them, so a link to a folder would
      // otherwise be listed as a folder. The iterator does not descend into linked folders by
      // default.
      if (e.is_symlink()) {
        out[rel] = "link";
      } else if (e.is_directory()) {
        // Folder modes are left out, so comparing two trees says nothing about them.
        out[rel] = "folder";
      } else {
        // The mode is printed in decimal: 0644 is 6*64 + 4*8 + 4, which gives "file 420 text" for
        // a file holding "text".
        out[rel] = "file " + std::to_string(mode_of(e.path())) + " " + contents(e.path());
      }
    }
    return out;
  }

  fs::path dir_;
};

// The seed is fixed, so the bytes are the same on every run and a failure can be repeated. Only
// the low byte of each generated number is kept.
std::string random_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::mt19937 random(7);
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

TEST_F(EntryMovesTest, ExclusiveMoveRefusesEveryExistingTarget) {
  struct Target {
    std::string_view what;
    std::function<void(const fs::path&)> make;
  };
  const Target targets[] = {
      {"a file", [&](const fs::path& p) { std::ofstream(p) << "kept"; }},
      // A plain rename would replace an empty folder with a folder.
      {"an empty folder", [&](const fs::path& p) { fs::create_directory(p); }},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); }},
  };
  for (const bool source_is_folder : {false, true}) {
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(target.what) + (source_is_folder ? ", folder source" : ", file source"));
      const fs::path from = dir_ / "from";
      const fs::path to = dir_ / "to";
      if (source_is_folder) {
        put("from/inside.md", "inside");
      } else {
        put("from", "source");
      }
      target.make(to);
      // Taken once source and target both exist, so the later comparison covers the two of them.
      const auto before = tree(dir_);

      auto moved = exclusive_move(from, to);
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error(), "File exists (os error 17)");
      EXPECT_EQ(tree(dir_), before) << "nothing changed";
      // Both names are used again in the next round, so they must be free. remove_all deletes a
      // link itself and never what it points to.
      fs::remove_all(from);
      fs::remove_all(to);
    }
  }
}

TEST_F(EntryMovesTest, ExclusiveMoveRenamesFilesAndFolders) {
  put("卷一/第一章.md", "text");
  ASSERT_TRUE(exclusive_move(dir_ / "卷一", dir_ / "卷二").ok());
  EXPECT_EQ(contents(dir_ / "卷二/第一章.md"), "text");
  ASSERT_TRUE(exclusive_move(dir_ / "卷二/第一章.md", dir_ / "卷二/序章.md").ok());
  EXPECT_EQ(tree(dir_), (std::map<std::string, std::string>{{"卷二", "folder"}, {"卷二/序章.md", "file 420 text"}}));

  EXPECT_EQ(exclusive_move(dir_ / "missing", dir_ / "x").error(), "No such file or directory (os error 2)");
  // The explicit length keeps the NUL inside the string; built from the bare literal it would end
  // after "a".
  EXPECT_EQ(exclusive_move(dir_ / std::string("a\0b", 3), dir_ / "x").error(),
            "file name contained an unexpected NUL byte");
}

// Each way of copying must give the same verified tree: cloning, the kernel's
// copy and the plain read/write loop.
TEST_F(EntryMovesTest, CopiesAFolderTreeWithHiddenEntriesAndModes) {
  put("book/.novel/manifest.json", "{}\n", fs::perms(0600));
  put("book/卷一/第一章.md", "第一章\r\n正文", fs::perms(0644));
  put("book/卷一/empty.md", "");
  put("book/run.sh", "#!/bin/sh\n", fs::perms(0755));
  put("book/read-only.md", "fixed", fs::perms(0444));
  // 3 MiB plus 17 bytes is 3145745, an odd size, so a loop reading blocks of a larger power of two
  // ends on a partly filled one.
  put("book/large.bin", random_bytes((std::size_t{3} << 20) + 17));
  // An empty folder has no file below it that would cause it to be created, so the copy must
  // recreate it for its own sake.
  fs::create_directory(dir_ / "book/空");
  const auto source = tree(dir_ / "book");

  struct Way {
    std::string_view name;
    bool no_clone, no_copy_range;
  };
  // Each row switches off one more of the quicker ways, which pushes the copy on to the next one.
  for (const Way way : {Way{"fastest available", false, false}, Way{"kernel copy", true, false},
                        Way{"read and write", true, true}}) {
    SCOPED_TRACE(way.name);
    CopySeam seam;
    seam.no_clone = way.no_clone;
    seam.no_copy_range = way.no_copy_range;
    set_copy_seam(&seam);
    auto copied = copy_verified(dir_ / "book", dir_ / "copy");
    set_copy_seam(nullptr);
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(tree(dir_ / "copy"), source);
    EXPECT_EQ(tree(dir_ / "book"), source) << "the source is untouched";
    // The next round copies to the same name, and copy_verified refuses a target that exists.
    fs::remove_all(dir_ / "copy");
  }

  ASSERT_TRUE(copy_verified(dir_ / "book/run.sh", dir_ / "run copy.sh").ok()) << "a single file";
  EXPECT_EQ(contents(dir_ / "run copy.sh"), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(dir_ / "run copy.sh"), 0755u);
}

TEST_F(EntryMovesTest, ACopyThatDiffersIsReportedAndRemoved) {
  put("book/卷一/第一章.md", "original");
  put("book/卷一/第二章.md", "second");
  put("book/.novel/manifest.json", "{}");
  CopySeam seam;
  int corrupted = 0;
  // Appends one byte to a finished copy, so it no longer matches its source. Matching on the file
  // name alone lets the same hook work for the folder copy and for the single file below.
  seam.after_file_copied = [&](const fs::path& copy) {
    if (copy.filename() == "第二章.md") {
      std::ofstream(copy, std::ios::binary | std::ios::app) << "!";
      ++corrupted;
    }
  };
  set_copy_seam(&seam);

  auto copied = copy_verified(dir_ / "book", dir_ / "copy");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "CONFLICT");
  EXPECT_EQ(corrupted, 1);
  // symlink_status does not follow links, so even a dangling link left at the target would count
  // as a leftover.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "copy"))) << "the partial copy is removed";

  // The seam is still installed, and the target keeps the name the hook looks for, so this copy is
  // spoiled too.
  auto single = copy_verified(dir_ / "book/卷一/第二章.md", dir_ / "第二章.md");
  EXPECT_EQ(single.error(), "CONFLICT");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "第二章.md")));
  EXPECT_EQ(contents(dir_ / "book/卷一/第二章.md"), "second");
}

TEST_F(EntryMovesTest, RefusesWhatIsNeitherFileNorFolder) {
  put("book/a.md", "a");
  fs::create_symlink(dir_ / "book/a.md", dir_ / "book/link.md");
  put("plain/a.md", "a");
  // Opening a FIFO for reading normally waits for a writer, so a copy that did not look at the
  // kind of entry first could hang here.
  ASSERT_EQ(::mkfifo((dir_ / "plain/pipe").c_str(), 0644), 0);
  fs::create_symlink(dir_ / "book", dir_ / "book link");

  // The sources cover a link inside a folder, a pipe inside a folder, and a link given as the
  // source itself.
  for (const auto& from : {dir_ / "book", dir_ / "plain", dir_ / "book link"}) {
    SCOPED_TRACE(from.filename().string());
    auto copied = copy_verified(from, dir_ / "copy");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), "UNSUPPORTED_LINK");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "copy")));
  }
}

TEST_F(EntryMovesTest, NeverTouchesAnExistingTarget) {
  put("book/a.md", "new");
  put("single.md", "new");
  put("existing/keep.md", "keep");
  put("existing.md", "keep");
  const auto before = tree(dir_);

  EXPECT_EQ(copy_verified(dir_ / "book", dir_ / "existing").error(), "File exists (os error 17)");
  EXPECT_EQ(copy_verified(dir_ / "single.md", dir_ / "existing.md").error(), "File exists (os error 17)");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  EXPECT_EQ(copy_verified(dir_ / "single.md", dir_ / "dangling").error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "a dangling link is not followed";
  // The link was made after the snapshot, so it has to go before the trees can be equal again.
  fs::remove(dir_ / "dangling");
  EXPECT_EQ(tree(dir_), before);

  EXPECT_EQ(copy_verified(dir_ / "missing", dir_ / "copy").error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "copy"));
}

}  // namespace
}  // namespace velloma::library
