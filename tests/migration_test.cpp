/*
 * Exercises moving the managed folder under a new parent through Library::migrate, using real
 * folders below base_. A test lays out files and manifest entries, calls migrate, and then checks
 * the disk, the settings in memory and, where a save matters, the files in the data folder. After
 * a successful move two complete folders exist and the settings decide which is in use; after a
 * refusal or a failed save the settings must still name the old one. The staging count shows that
 * no half-made copy is left beside the target.
 */
#include <gtest/gtest.h>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;

class MigrationTest : public LibraryFixture {
 protected:
  // Rereads the file instead of library().settings, so a match proves that the change reached the
  // disk. EXPECT is used because an ASSERT macro returns without a value and cannot stand in a
  // function that returns Settings.
  Settings saved() {
    auto read = read_settings(contents(base_ / "data" / "workspace-v11.json"));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : Settings{};
  }
  // Names beginning with ".velloma-migration-" directly inside `folder`.
  static int staging_folders(const fs::path& folder) {
    // The folder must exist: this form of the iterator throws on a missing one, which fails the
    // test instead of counting as 0.
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      n += e.path().filename().string().starts_with(".velloma-migration-");
    }
    return n;
  }
};

TEST_F(MigrationTest, TheManagedFolderMovesAsAVerifiedCopyAndTheOldOneStays) {
  write(managed_ / "Part" / "a.md", "a");
  write(managed_ / ".hidden", "h");
  edit_manifest([](outline_store::Manifest& m) { m.notes = {"idea"}; });
  fs::create_directories(base_ / "Backup");
  // Path equality compares text, not files. The expected paths start from the canonical parent
  // because base_ may itself be reached through a link, and the two spellings would then differ.
  const fs::path parent = fs::canonical(base_ / "Backup");

  auto migrated = library().migrate(base_ / "Backup");
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  const fs::path target = parent / "文稿箱";
  EXPECT_EQ(entries(target), entries(managed_)) << "hidden entries and .novel included";
  EXPECT_EQ(contents(target / "Part" / "a.md"), "a");
  EXPECT_EQ(saved().external, target);
  // The cache sits beside the managed folder, not inside it, so it follows the move to the new
  // parent.
  EXPECT_EQ(library().cache, parent / ".velloma");
  EXPECT_TRUE(fs::exists(base_ / "data" / "scope-managed.bookmark"));
  // The root keeps its id "managed", so an item named before the move still resolves, now to the
  // file in the copy.
  EXPECT_EQ(*library().resolve({"managed", "Part/a.md"}), target / "Part" / "a.md");
  EXPECT_EQ(manifest().notes, (std::vector<std::string>{"idea"}));
  EXPECT_EQ(contents(managed_ / "Part" / "a.md"), "a") << "the old folder is left as it was";
  EXPECT_EQ(staging_folders(parent), 0);

  EXPECT_TRUE(library().migrate(base_ / "Backup").ok()) << "already there: nothing to do";
  EXPECT_EQ(saved().external, target);
}

TEST_F(MigrationTest, ATargetThatIsTakenOrOverlapsARootIsRefused) {
  // An empty folder is enough to make the target taken. It must still be empty at the end, so
  // nothing was merged into it.
  fs::create_directories(base_ / "Taken" / "文稿箱");
  fs::create_directories(base_ / "Added" / "Inner");
  const std::string added = add_root("Added");
  fs::create_directories(base_ / "Outer");
  // This root's folder is never created, so the refusal must come from comparing paths: the target
  // Outer/文稿箱 would hold the root Outer/文稿箱/x.
  library().settings.managed.push_back(Mount{false, root_identifier(base_ / "Outer" / "文稿箱" / "x", {}),
                                              base_ / "Outer" / "文稿箱" / "x"});
  struct Case {
    std::string_view name;
    fs::path parent;
  };
  const Case cases[] = {
      {"something at the target", base_ / "Taken"},
      {"inside the managed folder", managed_ / ".novel"},
      {"inside an added root", base_ / "Added" / "Inner"},
      {"holding an added root", base_ / "Outer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library().migrate(c.parent).error(), "OVERLAP") << c.name;
    EXPECT_EQ(staging_folders(c.parent), 0) << c.name;
  }
  EXPECT_EQ(library().settings.external, managed_);
  EXPECT_TRUE(fs::is_empty(base_ / "Taken" / "文稿箱"));
}

// The managed folder's stored path runs through a link (as a Documents folder
// often does); a new parent inside it, reached through another link, must be
// seen as inside, or the folder would be copied into itself.
TEST_F(MigrationTest, AParentInsideTheManagedFolderIsSeenThroughLinks) {
  fs::create_directory_symlink(base_ / "Documents", base_ / "Docs");
  const fs::path stored = base_ / "Docs" / "Velloma" / "文稿箱";
  // A second data folder gives this library its own settings, so its managed path can keep the
  // spelling through Docs.
  auto opened = Library::open(base_ / "data2", stored);
  ASSERT_TRUE(opened.ok()) << opened.error();
  Library& linked = *opened;
  fs::create_directories(managed_ / "Part");
  fs::create_directory_symlink(managed_ / "Part", base_ / "Shortcut");

  // Three spellings of one folder. By text alone just the middle one begins with the stored path,
  // so the other two are caught only if links are resolved before comparing.
  for (const fs::path& parent : {base_ / "Shortcut", stored / "Part", managed_ / "Part"}) {
    EXPECT_EQ(linked.migrate(parent).error(), "OVERLAP") << parent;
  }
  EXPECT_FALSE(fs::exists(managed_ / "Part" / "文稿箱"));
  EXPECT_EQ(staging_folders(managed_ / "Part"), 0);

  // Its own place, named the other way round, is no migration either.
  EXPECT_TRUE(linked.migrate(base_ / "Documents" / "Velloma").ok());
  // A call that changes nothing also leaves the stored spelling alone; it is not rewritten to the
  // one through Documents.
  EXPECT_EQ(linked.settings.external, stored);
}

TEST_F(MigrationTest, AFolderHoldingALinkCannotMoveAndLeavesNoCopy) {
  write(managed_ / "a.md", "a");
  fs::create_symlink(managed_ / "a.md", managed_ / "link.md");
  fs::create_directories(base_ / "Backup");
  EXPECT_EQ(library().migrate(base_ / "Backup").error(), "UNSUPPORTED_LINK");
  // An empty parent rules out both a finished copy at the target and a leftover staging folder.
  EXPECT_TRUE(fs::is_empty(base_ / "Backup"));
  EXPECT_EQ(library().settings.external, managed_);
}

TEST_F(MigrationTest, AFailedSaveKeepsTheOldFolderInTheSettings) {
  fs::create_directories(base_ / "Backup");
  const fs::path file = base_ / "data" / "workspace-v11.json";
  fs::remove(file);
  // A folder standing where the settings file belongs makes the save fail but does not hinder the
  // copy, so the failure falls after the copy is in place.
  fs::create_directory(file);
  EXPECT_FALSE(library().migrate(base_ / "Backup").ok());
  EXPECT_EQ(library().settings.external, managed_);
  EXPECT_EQ(library().cache, managed_.parent_path() / ".velloma");
  EXPECT_TRUE(fs::exists(fs::canonical(base_ / "Backup") / "文稿箱")) << "the copy stays at the target";
  EXPECT_EQ(staging_folders(base_ / "Backup"), 0);
}

// Settings that fail to save after the grant record came to name the copy
// leave a record of another folder: the next start opens the old folder, the
// one the settings name, with all it holds, and its record names it again.
TEST_F(MigrationTest, AFailedSaveLeavesALibraryThatOpensAtTheOldFolder) {
  write(managed_ / "Part" / "a.md", "a");
  edit_manifest([](outline_store::Manifest& m) { m.notes = {"idea"}; });
  fs::create_directories(base_ / "Backup");
  const fs::path file = base_ / "data" / "workspace-v11.json";
  const std::string settings = contents(file);
  fs::remove(file);
  fs::create_directory(file);
  ASSERT_FALSE(library().migrate(base_ / "Backup").ok());
  // Checks the starting point of the recovery. If the record still named the old folder, the rest
  // would pass without anything having been corrected.
  ASSERT_NE(contents(base_ / "data" / "scope-managed.bookmark").find("Backup"), std::string::npos)
      << "the record names the copy";

  // The next start finds the settings as they were before the migration.
  fs::remove(file);
  write(file, settings);
  // The old library is destroyed before the data folder is opened again, as in a real restart.
  library_.reset();
  auto opened = Library::open(base_ / "data", managed_);
  ASSERT_TRUE(opened.ok()) << opened.error();
  library_.emplace(std::move(*opened));

  EXPECT_EQ(library().settings.external, managed_);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Part/", "Part/a.md"}));
  EXPECT_EQ(*library().resolve({"managed", "Part/a.md"}), managed_ / "Part" / "a.md");
  EXPECT_EQ(manifest().notes, (std::vector<std::string>{"idea"}));
  // Opening rewrote the record: its text contained "Backup" above, and its path is now the old
  // folder.
  EXPECT_EQ(json::parse(contents(base_ / "data" / "scope-managed.bookmark"))->at("path"), managed_.string());
}

}  // namespace
}  // namespace velloma::library
