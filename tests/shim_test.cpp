/*
 * Tests a filter on changed paths, calls that remember, restore and release a folder through a
 * bookmark file, and a watch that turns disk changes into notices. Much of it runs from tables,
 * whose rows pair a step on the disk with the answer expected. Fixtures build a scratch directory
 * first: grant tests start with a bookmark already written for dir/novel, watch tests with a root
 * and a folder outside it. Order matters: the disk changes after the bookmark is written or the
 * watch started. Grants and the watch limit outlive a fixture, so tests put them back.
 */
#include "velm_watch.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "event_recorder.hpp"
#include "velm.h"

namespace velloma::shim {
namespace {

using namespace velloma::testing;

// Cases print as their names, in gtest's output and in test names.
template <class Case>
void print_case(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Gtest takes only letters, digits and underscores in the name of a parameterized test. "the
// manifest" becomes "the_manifest", and a comma with its space becomes two underscores. Names
// within a table must still differ after this, or gtest rejects the suite.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name(info.param.name);
  for (char& ch : name) {
    // The cast is needed because isalnum is undefined for negative values, which a non-ASCII byte
    // has where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// ---- The filter ----

struct FilterCase {
  std::string_view path;
  bool matters;
};

// Read together, the rows give the rule: a component starting with a dot hides the path, except
// ".novel", inside which a last component of exactly "manifest.json" passes. ".velloma" gets no
// such exception, so a manifest.json below it stays hidden. The paths are text to match and are
// not created on disk.
const FilterCase kFilter[] = {
    {"/books/novel/chapter.md", true},
    {"/books/novel/part one/chapter.md", true},
    {"/books/novel/part one", true},
    {"/books/novel/.novel/manifest.json", true},
    {"/books/novel/.novel/manifest.json.bak", false},
    {"/books/novel/.novel/trash/chapter.md", false},
    {"/books/novel/.novel/maps/0a1b.json", false},
    {"/books/novel/.novel/trash/manifest.json", true},  // inside ".novel" the last component decides
    {"/books/novel/.novel", false},
    {"/books/novel/.novel/.tmpAbC123", false},
    {"/books/.velloma/project.sqlite", false},
    {"/books/novel/.velloma/deep/manifest.json", false},
    {"/books/novel/.tmpAbC123", false},
    {"/books/novel/.DS_Store", false},
    {"/books/novel/.drafts", false},
    {"/books/novel/notes.velloma/chapter.md", true},  // only the folder named ".velloma"
    {"/books/novel/.novelist/chapter.md", true},      // only the folder named ".novel"
    {"/books/novel/chapter.md.", true},
    {"/books/novel/第一章.md", true},
};

// EXPECT rather than ASSERT lets the loop go on after a wrong row, and the path in the message
// tells which row it was.
TEST(PathFilter, PassesWhatThePageShows) {
  for (const FilterCase& c : kFilter) EXPECT_EQ(path_matters(c.path), c.matters) << c.path;
}

// ---- Grants ----

std::size_t open_descriptors() {
  // The iterator holds a descriptor of its own while it counts, so the number includes it. That
  // cancels out as long as two results are compared with each other, as in
  // OneGrantPerFolderUntilReleased.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

json::Json bookmark_of(const fs::path& file) { return json::Json::parse(std::ifstream(file)); }

// What a bookmark of the folder holds: its path, device and inode.
json::Json record_of(const fs::path& folder) {
  // stat follows links, so a link gives the device and inode of the folder it leads to, while the
  // path stays as spelled by the caller. If stat fails, the test is marked failed but a record
  // with zeros is still returned, since ASSERT cannot be used in a function that returns a value.
  struct stat st{};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
  return {{"path", folder.string()}, {"dev", st.st_dev}, {"ino", st.st_ino}};
}

class Grants : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    novel_ = folder("novel");
    // The restore case that asks for "novel/./chapters/../" needs this folder, because the system
    // resolves ".." through a folder that must exist.
    folder("novel/chapters");
    bookmark_ = dir_ / "scope-novel.bookmark";
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without its
    // bookmark.
    ASSERT_EQ(velm_remember_path(novel_.c_str(), bookmark_.c_str()), 1);
  }

  fs::path novel_;
  fs::path bookmark_;
};

TEST_F(Grants, RememberWritesTheFoldersIdentityAtomically) {
  const json::Json expected = record_of(novel_);
  EXPECT_EQ(bookmark_of(bookmark_), expected);

  // Writing again replaces the file whole and leaves no temporary file.
  write(bookmark_, "old bookmark");
  ASSERT_EQ(velm_remember_path(novel_.c_str(), bookmark_.c_str()), 1);
  EXPECT_EQ(bookmark_of(bookmark_), expected);
  // A directory lists its entries in no fixed order, hence the sort. A temporary file left behind
  // would show up as a third name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"novel", "scope-novel.bookmark"}));
}

// Rows use bookmark names that SetUp did not write and that differ from one another, so a file
// found afterwards can come only from the call just made.
TEST_F(Grants, RememberAnswersZeroWithoutAFolderOrAPlaceForTheFile) {
  write(dir_ / "a file");
  const struct {
    std::string_view name;
    fs::path folder, bookmark;
  } cases[] = {
      {"missing folder", dir_ / "missing", dir_ / "a.bookmark"},
      {"a file, not a folder", dir_ / "a file", dir_ / "b.bookmark"},
      {"no folder for the bookmark", novel_, dir_ / "missing" / "c.bookmark"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velm_remember_path(c.folder.c_str(), c.bookmark.c_str()), 0) << c.name;
    EXPECT_FALSE(fs::exists(c.bookmark)) << c.name;
  }
}

// A row runs against a fresh dir. The path that "then" answers need not be dir/novel, and may lead
// nowhere.
struct RestoreCase {
  std::string_view name;
  // Changes the disk after the bookmark of dir/novel was written to
  // dir/scope-novel.bookmark; answers the folder to restore.
  std::function<fs::path(const fs::path& dir)> then;
  int expected;
};
// Gtest finds this by argument lookup when it prints a parameter. Without it the output would be
// the raw bytes of the struct.
void PrintTo(const RestoreCase& c, std::ostream* out) { print_case(c, out); }

// Two things decide the rows: a bookmark file must be there, whatever it holds, and the path asked
// must open as a folder. So a missing bookmark answers 0 though the folder exists, while an empty
// one answers 1.
const RestoreCase kRestores[] = {
    {"the folder itself", [](const fs::path& d) { return d / "novel"; }, 1},
    {"another spelling of the same path",
     [](const fs::path& d) { return fs::path(d.string() + "//novel/./chapters/../"); }, 1},
    // A bookmark naming another folder is stale: the settings name the folder,
    // so what counts is whether it opens at the path asked.
    {"another folder",
     [](const fs::path& d) {
       fs::create_directory(d / "other");
       return d / "other";
     },
     1},
    {"the folder moved, asked at its old path",
     [](const fs::path& d) {
       // The folder still exists with the inode on record, yet the answer is 0: restoring does not
       // go looking for where it went.
       fs::rename(d / "novel", d / "moved");
       return d / "novel";
     },
     0},
    {"the folder moved, asked at its new path",
     [](const fs::path& d) {
       fs::rename(d / "novel", d / "moved");
       return d / "moved";
     },
     1},
    {"the folder deleted",
     [](const fs::path& d) {
       fs::remove_all(d / "novel");
       return d / "novel";
     },
     0},
    {"a file in the folder's place",
     [](const fs::path& d) {
       fs::remove_all(d / "novel");
       // The temporary stream closes at the end of the statement, so the file is complete before
       // the path is returned.
       std::ofstream(d / "novel") << "text";
       return d / "novel";
     },
     0},
    {"no bookmark file",
     [](const fs::path& d) {
       fs::remove(d / "scope-novel.bookmark");
       return d / "novel";
     },
     0},
    // A bookmark that does not read is stale: what counts is the folder.
    {"an empty bookmark",
     [](const fs::path& d) {
       // Opening with trunc is enough to empty the file; nothing has to be written.
       std::ofstream(d / "scope-novel.bookmark", std::ios::trunc);
       return d / "novel";
     },
     1},
    {"a bookmark that is not JSON",
     [](const fs::path& d) {
       std::ofstream(d / "scope-novel.bookmark", std::ios::trunc) << "bplist00";
       return d / "novel";
     },
     1},
    {"a bookmark without an inode",
     [](const fs::path& d) {
       std::ofstream(d / "scope-novel.bookmark", std::ios::trunc)
           << json::Json{{"path", (d / "novel").string()}, {"dev", 1}}.dump();
       return d / "novel";
     },
     1},
    {"a bookmark that does not read, its folder deleted",
     [](const fs::path& d) {
       // The text is cut off after the key. Being lenient about the bookmark must not turn into a
       // grant for a folder that is gone.
       std::ofstream(d / "scope-novel.bookmark", std::ios::trunc) << "{\"path\":";
       fs::remove_all(d / "novel");
       return d / "novel";
     },
     0},
    // One folder, whatever the spelling of the path that leads to it.
    {"the folder asked through a link",
     [](const fs::path& d) {
       fs::create_directory_symlink(d / "novel", d / "link");
       return d / "link";
     },
     1},
    {"the folder asked through a linked parent",
     [](const fs::path& d) {
       // The link lies inside the directory it points to, so "dir/parent link/novel" leads back to
       // dir/novel.
       fs::create_directory_symlink(d, d / "parent link");
       return d / "parent link" / "novel";
     },
     1},
    {"a link to another folder",
     [](const fs::path& d) {
       fs::create_directory(d / "other");
       fs::create_directory_symlink(d / "other", d / "link");
       return d / "link";
     },
     1},
    {"another folder that is missing",
     [](const fs::path& d) { return d / "missing"; },
     0},
    {"a link to nowhere",
     [](const fs::path& d) {
       // A link can be made without its target existing; opening a folder through it is what
       // fails.
       fs::create_directory_symlink(d / "missing", d / "link");
       return d / "link";
     },
     0},
};

// A bookmark written through a link, restored at the folder's own path (a
// folder picked through a linked Documents folder, reopened at its real one).
TEST_F(Grants, ABookmarkWrittenThroughALinkNamesTheFolder) {
  fs::create_directory_symlink(novel_, dir_ / "link");
  // This overwrites the bookmark SetUp made from the folder's own path, so the restore below reads
  // one written through the link.
  ASSERT_EQ(velm_remember_path((dir_ / "link").c_str(), bookmark_.c_str()), 1);
  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  // The grant is not tied to the fixture. Left unreleased, it would keep its descriptor open into
  // later tests.
  velm_release_path(novel_.c_str());
}

TEST_F(Grants, ABookmarkThatDoesNotReadIsWrittenAfresh) {
  const json::Json expected = record_of(novel_);
  // The texts are empty, not JSON, cut off, and valid JSON lacking the inode. Restoring both
  // answers and rewrites the file, so its content must equal a fresh record afterwards. The
  // release at the end lets the next round start without a grant.
  for (std::string_view bytes : {"", "bplist00", "{\"path\":", R"({"path":"x","dev":1})"}) {
    write(bookmark_, bytes);
    EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1) << bytes;
    EXPECT_EQ(bookmark_of(bookmark_), expected) << bytes;
    velm_release_path(novel_.c_str());
  }
}

// A bookmark that names another folder, as one left by settings that failed
// to save after it was written, or a data folder copied from another machine:
// the folder asked counts and the bookmark comes to name it.
TEST_F(Grants, ABookmarkNamingAnotherFolderIsWrittenAfresh) {
  const json::Json expected = record_of(novel_);
  json::Json gone = expected;
  // Device and inode still match the folder asked, so comparing identity alone would leave the
  // wrong path in the file.
  gone["path"] = (dir_ / "gone").string();
  const struct {
    std::string_view name;
    json::Json recorded;
  } cases[] = {
      {"another folder that exists", record_of(folder("other"))},
      {"a path that leads nowhere, with this folder's identity", gone},
  };
  for (const auto& c : cases) {
    write(bookmark_, c.recorded.dump());
    EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1) << c.name;
    EXPECT_EQ(bookmark_of(bookmark_), expected) << c.name;
    velm_release_path(novel_.c_str());
  }
}

// Grants supplies SetUp, which runs anew for each row, so one row's renames and deletions cannot
// reach the next.
class Restores : public Grants, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restores, AnswerWhetherTheFolderIsGranted) {
  // This comes first because it both changes the disk and yields the path to ask for.
  const fs::path asked = GetParam().then(dir_);
  EXPECT_EQ(velm_restore_path(asked.c_str(), bookmark_.c_str()), GetParam().expected);
  // Runs for rows that answer 0 as well; releasing a path without a grant does nothing.
  velm_release_path(asked.c_str());
}

// Passing case_name puts words such as "the_folder_itself" in the test name where gtest would
// otherwise put the row's index.
INSTANTIATE_TEST_SUITE_P(Cases, Restores, ::testing::ValuesIn(kRestores), case_name<RestoreCase>);

TEST_F(Grants, OneGrantPerFolderUntilReleased) {
  const std::size_t before = open_descriptors();
  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  // Grants are not counted per call. With n descriptors before, two restores give n + 1, and a
  // single release brings it back to n.
  EXPECT_EQ(open_descriptors(), before + 1);

  velm_release_path(novel_.c_str());
  EXPECT_EQ(open_descriptors(), before);
  velm_release_path(novel_.c_str());  // nothing left to release
  EXPECT_EQ(open_descriptors(), before);

  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  EXPECT_EQ(open_descriptors(), before + 1);

  // A grant the table still holds does not make a folder that is gone count.
  fs::remove_all(novel_);
  // The open descriptor does not keep the path alive, so the answer has to come from trying the
  // path again rather than from the table.
  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 0);
  // Whether or not the failed restore dropped the old grant, the descriptor must be closed after
  // this.
  velm_release_path(novel_.c_str());
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Grants, AnotherFolderAtTheSamePathCountsAndIsRememberedAfresh) {
  // The old folder stays on disk, so the new one cannot reuse its inode.
  fs::rename(novel_, dir_ / "old novel");
  fs::create_directory(novel_);
  struct stat st{};
  ASSERT_EQ(::stat(novel_.c_str(), &st), 0);

  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  // The file held the old folder's inode from SetUp, so a match shows that restoring wrote it
  // again.
  EXPECT_EQ(bookmark_of(bookmark_)["ino"], st.st_ino);
  velm_release_path(novel_.c_str());
}

TEST_F(Grants, AChangedDeviceNumberCountsAndIsRememberedAfresh) {
  struct stat st{};
  ASSERT_EQ(::stat(novel_.c_str(), &st), 0);
  // Path and inode are right and the device is one too high, say 2050 for 2049. Device numbers can
  // change between mounts, so this alone must not cost the user the folder.
  write(bookmark_, json::Json{{"path", novel_.string()}, {"dev", st.st_dev + 1}, {"ino", st.st_ino}}.dump());

  EXPECT_EQ(velm_restore_path(novel_.c_str(), bookmark_.c_str()), 1);
  EXPECT_EQ(bookmark_of(bookmark_)["dev"], st.st_dev);
  velm_release_path(novel_.c_str());
}

// ---- Watching ----

class Watching : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    // The result is dropped here: the call is made for its effect, before a test starts a watch.
    recorder();
    root_ = folder("root");
    outside_ = folder("outside");
  }
  void TearDown() override {
    // Undoes the limit of 2 set by RunningOutOfWatchesKeepsWhatCouldBeWatched, which would
    // otherwise carry over to later tests. Zero stands for no limit.
    set_watch_limit(0);
    Scratch::TearDown();
  }
  void watch(const std::vector<fs::path>& roots) { velm_watch(json_list(roots).c_str()); }

  fs::path root_;
  fs::path outside_;
};

struct ChangeCase {
  std::string_view name;
  // May be null. What it creates is on disk before the watch starts, so it adds nothing to the
  // notices counted.
  std::function<void(const fs::path& root)> before_watch;
  std::function<void(const fs::path& root)> change;
  std::size_t notices;
};
void PrintTo(const ChangeCase& c, std::ostream* out) { print_case(c, out); }

const ChangeCase kChanges[] = {
    {"a manuscript", nullptr, [](const fs::path& r) { std::ofstream(r / "chapter.md") << "text"; }, 1},
    {"a manuscript deep down", [](const fs::path& r) { fs::create_directories(r / "a/b/c"); },
     [](const fs::path& r) { std::ofstream(r / "a/b/c/chapter.md") << "text"; }, 1},
    {"ten manuscripts at once", nullptr,
     [](const fs::path& r) {
       // Ten files created and written must be gathered into one notice, not ten.
       for (int i = 0; i < 10; ++i) std::ofstream(r / ("chapter " + std::to_string(i) + ".md")) << "text";
     },
     1},
    {"a deleted manuscript", [](const fs::path& r) { std::ofstream(r / "old.md") << "text"; },
     [](const fs::path& r) { fs::remove(r / "old.md"); }, 1},
    {"the manifest", [](const fs::path& r) { fs::create_directories(r / ".novel"); },
     [](const fs::path& r) { std::ofstream(r / ".novel/manifest.json") << "{}"; }, 1},
    {"the manifest renamed into place", [](const fs::path& r) { fs::create_directories(r / ".novel"); },
     [](const fs::path& r) {
       // Saving by temporary name and rename touches two paths. The filter drops the first, so the
       // notice has to come from the rename onto manifest.json.
       std::ofstream(r / ".novel/.tmpAbC123") << "{}";
       fs::rename(r / ".novel/.tmpAbC123", r / ".novel/manifest.json");
     },
     1},
    {"the trash", [](const fs::path& r) { fs::create_directories(r / ".novel/trash"); },
     [](const fs::path& r) { std::ofstream(r / ".novel/trash/chapter.md") << "text"; }, 0},
    {"a new folder inside .novel", [](const fs::path& r) { fs::create_directories(r / ".novel"); },
     [](const fs::path& r) { fs::create_directories(r / ".novel/maps"); }, 0},
    {"a hidden file", nullptr, [](const fs::path& r) { std::ofstream(r / ".chapter.md.swp") << "text"; }, 0},
    {"inside a hidden folder", [](const fs::path& r) { fs::create_directories(r / ".drafts"); },
     [](const fs::path& r) { std::ofstream(r / ".drafts/chapter.md") << "text"; }, 0},
};

class Changes : public Watching, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Changes, RaiseOneNoticePerBatchOrNone) {
  // Calling an empty std::function throws, hence the check.
  if (GetParam().before_watch) GetParam().before_watch(root_);
  watch({root_});
  const std::size_t expected = GetParam().notices;
  // The flag says whether a notice is expected at all; it is false just for rows with 0.
  EXPECT_EQ(recorder().after([&] { GetParam().change(root_); }, expected > 0), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Changes, ::testing::ValuesIn(kChanges), case_name<ChangeCase>);

// The folder answered is the innermost one, so that a write there shows whether the watch reached
// the bottom of what appeared.
struct ArrivalCase {
  std::string_view name;
  // Makes a folder appear under the root; answers a folder inside it.
  std::function<fs::path(const fs::path& root, const fs::path& outside)> arrive;
};
void PrintTo(const ArrivalCase& c, std::ostream* out) { print_case(c, out); }

const ArrivalCase kArrivals[] = {
    {"created",
     [](const fs::path& r, const fs::path&) {
       fs::create_directory(r / "new");
       return r / "new";
     }},
    {"created with folders inside at once",
     [](const fs::path& r, const fs::path&) {
       // The folders are made in quick succession, so "b" can exist before "a" is watched and go
       // unreported. The watch has to look inside a folder that appears.
       fs::create_directories(r / "a/b/c/d");
       return r / "a/b/c/d";
     }},
    {"moved in with folders inside",
     [](const fs::path& r, const fs::path& o) {
       fs::create_directories(o / "m/n");
       // One rename brings in the whole tree, and "n" gets no event of its own.
       fs::rename(o / "m", r / "m");
       return r / "m/n";
     }},
    {"renamed inside the root",
     [](const fs::path& r, const fs::path&) {
       fs::rename(r / "present", r / "renamed");
       return r / "renamed/inner";
     }},
};

class Arrivals : public Watching, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrivals, AreWatchedAsTheyAppear) {
  // The "renamed inside the root" row moves this folder. Made before the watch, it does not count
  // as an arrival.
  fs::create_directories(root_ / "present/inner");
  watch({root_});
  fs::path inside;
  EXPECT_EQ(recorder().after([&] { inside = GetParam().arrive(root_, outside_); }), 1u);
  // The first notice shows that the arrival was seen, this one that the folder inside it is now
  // watched too.
  EXPECT_EQ(recorder().after([&] { write(inside / "chapter.md"); }), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Arrivals, ::testing::ValuesIn(kArrivals), case_name<ArrivalCase>);

TEST_F(Watching, FoldersThatLeaveAreLetGo) {
  fs::create_directories(root_ / "leaving/inner");
  fs::create_directories(root_ / "hiding/inner");
  watch({root_});
  // Each move is a change of the root...
  EXPECT_EQ(recorder().after([&] { fs::rename(root_ / "leaving", outside_ / "left"); }), 1u);
  // The new name is hidden but the old one was not, so the move still counts.
  EXPECT_EQ(recorder().after([&] { fs::rename(root_ / "hiding", root_ / ".hidden"); }), 1u);
  // ...but what happens in them afterwards is not.
  EXPECT_EQ(recorder().after(
                [&] {
                  // A moved folder keeps its inode, so a watch left on it could still report these
                  // writes. Both must stay silent: one folder is outside the root, the other under
                  // a hidden name.
                  write(outside_ / "left/inner/chapter.md");
                  write(root_ / ".hidden/inner/chapter.md");
                },
                false),
            0u);
}

TEST_F(Watching, ANovelFolderCreatedLaterIsWatched) {
  watch({root_});
  // The folder's own appearance raises no notice, yet it must be taken into the watch, or the
  // manifest written next would be missed.
  EXPECT_EQ(recorder().after([&] { fs::create_directory(root_ / ".novel"); }, false), 0u);
  EXPECT_EQ(recorder().after([&] { write(root_ / ".novel/manifest.json", "{}"); }), 1u);
}

TEST_F(Watching, TheRootsOwnMoveOrDeletionIsAChange) {
  // A hidden name, so that only the root's own event can raise the notice.
  const fs::path root = folder(".root");
  watch({root});
  EXPECT_EQ(recorder().after([&] { fs::rename(root, dir_ / ".moved"); }), 1u);

  const fs::path other = folder(".other");
  // The second half needs a new root and a new watch, as the first root now lies at ".moved".
  watch({other});
  EXPECT_EQ(recorder().after([&] { fs::remove(other); }), 1u);
}

TEST_F(Watching, ATextThatIsNotAListOfPathsStopsTheWatch) {
  for (const char* text : {"not json", "{\"roots\": []}", "[1]", "[\"/books\", null]"}) {
    // Watching afresh in each round makes the count fall from 1 to 0; otherwise a 0 could be left
    // from the round before.
    watch({root_});
    ASSERT_EQ(watched_folders(), 1u);
    velm_watch(text);
    EXPECT_EQ(watched_folders(), 0u) << text;
  }
}

TEST_F(Watching, AMissingRootLeavesTheOthersWatched) {
  // The missing root comes first, so giving up at the first failure would leave root_ unwatched.
  watch({dir_ / "missing", root_});
  EXPECT_EQ(watched_folders(), 1u);
  EXPECT_EQ(recorder().after([&] { write(root_ / "chapter.md"); }), 1u);
}

TEST_F(Watching, RunningOutOfWatchesKeepsWhatCouldBeWatched) {
  for (const char* name : {"a", "b", "c"}) fs::create_directory(root_ / name);
  // The root and its three folders want four watches and get two. The write below lands in the
  // root itself, so the root must be one of them; which child gets the other is left open.
  set_watch_limit(2);
  watch({root_});
  EXPECT_EQ(watched_folders(), 2u);
  EXPECT_EQ(recorder().after([&] { write(root_ / "chapter.md"); }), 1u);
}

}  // namespace
}  // namespace velloma::shim
