/*
 * Exercises creating folders, files and manuscripts in a library, with their numbering, their
 * refusals and the manifest entry a manuscript gets. Tests compare directory listings and the
 * manifest before and after a call. The last test hooks into the manifest commit through
 * files::Seam, to pin the order of steps: temporary file, manifest entry, then the final name.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;

class ManuscriptsTest : public LibraryFixture {
 protected:
  // The seam is a pointer to an object on a test's stack. Clearing it here keeps it from dangling
  // into the next test if one stops early.
  void TearDown() override {
    files::set_seam(nullptr);
    LibraryFixture::TearDown();
  }
  const Item root_{"managed", ""};
};

TEST_F(ManuscriptsTest, TakenNamesGetTheNextFreeNumber) {
  fs::create_directories(managed_ / "卷一");
  const Item folder{"managed", "卷一"};
  std::vector<std::string> made;
  // The spaces around the name are trimmed, so all three calls ask for the same file.
  for (int i = 0; i < 3; ++i) made.push_back(library().create_manuscript(folder, "  第一章.md ")->rel);
  // No content asks for a folder; a string asks for a file holding it. Numbering starts at 2 and
  // goes before the extension, as in "草稿 2.txt".
  for (int i = 0; i < 3; ++i) made.push_back(library().create(folder, "资料", std::nullopt)->rel);
  for (int i = 0; i < 2; ++i) made.push_back(library().create(folder, "草稿.txt", "text")->rel);
  EXPECT_EQ(made, (std::vector<std::string>{"卷一/第一章.md", "卷一/第一章 2.md", "卷一/第一章 3.md", "卷一/资料",
                                            "卷一/资料 2", "卷一/资料 3", "卷一/草稿.txt", "卷一/草稿 2.txt"}));
  EXPECT_TRUE(fs::is_directory(managed_ / "卷一" / "资料 3"));
  EXPECT_EQ(contents(managed_ / "卷一" / "草稿 2.txt"), "text");
}

TEST_F(ManuscriptsTest, RefusalsCreateNothing) {
  write(managed_ / "a.md", "text");
  const struct {
    std::string_view name;
    Item folder;
    std::string wanted;
    std::string error;
  } cases[] = {
      {"a manuscript as folder", {"managed", "a.md"}, "b.md", "NOT_FOLDER"},
      {"a missing folder", {"managed", "nowhere"}, "b.md", "No such file or directory (os error 2)"},
      {"an unknown root", {"0123456789abcdef0123", ""}, "b.md", "UNKNOWN_ROOT"},
      {"a blank name", root_, "   ", "INVALID_NAME"},
      {"a name with a slash", root_, "a/b.md", "INVALID_NAME"},
      {"a hidden name", root_, ".b.md", "INVALID_PATH"},
      {"a name with a colon", root_, "a:b.md", "INVALID_PATH"},
  };
  const auto before = entries(managed_);
  // Folder, file and manuscript creation must refuse a row with the same error, and the listing
  // taken beforehand shows that none left anything behind.
  for (const auto& c : cases) {
    auto folder = library().create(c.folder, c.wanted, std::nullopt);
    auto file = library().create(c.folder, c.wanted, "text");
    auto manuscript = library().create_manuscript(c.folder, c.wanted);
    for (const auto* result : {&folder, &file, &manuscript}) {
      ASSERT_FALSE(result->ok()) << c.name;
      EXPECT_EQ(result->error(), c.error) << c.name;
    }
  }
  EXPECT_EQ(entries(managed_), before);
}

TEST_F(ManuscriptsTest, ANewManuscriptIsEmptyWithItsTypesettingEntryAndListedLast) {
  write(managed_ / "b.md");
  write(managed_ / "a.md");
  // The key "" is the root folder. Its order is deliberately not alphabetical, so the listing
  // below shows that the stored order is followed.
  edit_manifest([](outline_store::Manifest& m) { m.order[""] = {"b.md", "a.md"}; });
  auto made = library().create_manuscript(root_, "c.md");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, (Item{"managed", "c.md"}));
  EXPECT_EQ(contents(managed_ / "c.md"), "");
  EXPECT_EQ(fs::status(managed_ / "c.md").permissions() & fs::perms::all, fs::perms(0600));
  const auto m = manifest();
  ASSERT_EQ(m.typography.count("c.md"), 1u);
  // The entry carries the digest of the file as it is on disk, here the digest of empty content.
  EXPECT_EQ(m.typography.at("c.md"), (typography::Stored{*files::file_digest(managed_ / "c.md"), {}, true}));
  EXPECT_EQ(m.order.at(""), (std::vector<std::string>{"b.md", "a.md"})) << "order lists are not touched";
  // The new file is in no order list, so it comes after the entries that are.
  EXPECT_EQ(listed(), (std::vector<std::string>{"b.md", "a.md", "c.md"}));
}

TEST_F(ManuscriptsTest, AManifestThatCannotBeLoadedStopsANewManuscript) {
  write(managed_ / ".novel" / "manifest.json", "[broken");
  const auto before = entries(managed_);
  auto made = library().create_manuscript(root_, "c.md");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "MANIFEST_INVALID");
  EXPECT_EQ(entries(managed_), before) << "no manuscript and no temporary file";
}

// The manuscript's entry is committed while its empty file still waits under
// a hidden temporary name; another program then takes the name, so the file
// cannot be placed and the entry is taken back.
TEST_F(ManuscriptsTest, TheEntryIsCommittedBeforeTheFileAndTakenBackWhenItCannotBePlaced) {
  // The two entries differ in their digest, so the checks can tell a restored entry from one
  // written by somebody else.
  const typography::Stored stale{std::string(64, 'a'), {}, false};
  const typography::Stored rival{std::string(64, 'b'), {}, false};
  const struct {
    std::string_view name;
    std::optional<typography::Stored> before;  // an entry the new one displaces
    bool rewritten;  // another writer changes the entry after the commit
    std::optional<typography::Stored> after;
  } cases[] = {
      {"no entry before: removed", std::nullopt, false, std::nullopt},
      {"a displaced entry comes back", stale, false, stale},
      {"another writer's entry stays", std::nullopt, true, rival},
  };
  const fs::path target = managed_ / "c.md";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left a file under this name. With it in place, the new manuscript would be
    // numbered "c 2.md" and nothing would collide.
    fs::remove(target);
    edit_manifest([&](outline_store::Manifest& m) {
      m.typography.erase("c.md");
      if (c.before) m.typography["c.md"] = *c.before;
    });
    int commits = 0;
    bool entry_in_file = false;
    std::vector<std::string> at_commit;
    files::Seam seam;
    seam.after_exchange = [&] {
      // Acting on the first exchange only keeps the recorded state that of the commit itself, and
      // stops a later exchange from recording again or writing the rival entry twice.
      if (++commits != 1) return;
      // The manifest on disk holds the new entry; the manuscript does not
      // exist yet under its name.
      entry_in_file = manifest().typography.count("c.md") == 1 && manifest().typography.at("c.md").title_line;
      at_commit = entries(managed_);
      if (c.rewritten) {
        auto m = manifest();
        m.typography["c.md"] = rival;
        write(managed_ / ".novel" / "manifest.json", *outline_store::write_pretty(m));
      }
      // The name was free when it was chosen and is taken only now, after the commit, so placing
      // the file fails with "File exists" instead of moving on to the next number.
      write(target, "another program's file");
    };
    files::set_seam(&seam);
    auto made = library().create_manuscript(root_, "c.md");
    files::set_seam(nullptr);

    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "File exists (os error 17)");
    EXPECT_TRUE(entry_in_file);
    EXPECT_EQ(std::count(at_commit.begin(), at_commit.end(), "c.md"), 0);
    EXPECT_EQ(std::count_if(at_commit.begin(), at_commit.end(),
                            [](const std::string& e) { return e.starts_with(".tmp"); }),
              1)
        << "the empty file waits under its temporary name";
    EXPECT_EQ(contents(target), "another program's file");
    const auto m = manifest();
    // Taking back undoes only the manuscript's own entry: the displaced entry returns, or none is
    // left. If the manifest holds another writer's entry by then, that one must survive.
    if (c.after) {
      ASSERT_EQ(m.typography.count("c.md"), 1u);
      EXPECT_EQ(m.typography.at("c.md"), *c.after);
    } else {
      EXPECT_EQ(m.typography.count("c.md"), 0u);
    }
    for (const auto& e : entries(managed_)) EXPECT_FALSE(e.starts_with(".tmp")) << e;
  }
}

}  // namespace
}  // namespace velloma::library
