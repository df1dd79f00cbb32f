/*
 * Exercises Library::relocate, which renames, moves and reorders entries inside one root or
 * carries them to another, and checks that the disk and the manifests stay in step. book() lays
 * out a tree with order lists, typography records and tags; a test relocates an item and reads the
 * manifest back. Inside a root the entry changes its path and the manifest keys follow. Across
 * roots it is copied, recorded in the destination manifest, and then the source goes to the trash,
 * so a failure on the way can leave two copies but not none.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using outline_store::Manifest;
using testing::LibraryFixture;

// Repeats one character 64 times, so entry('2') and entry('3') differ and a record can be
// recognised after its key has changed.
typography::Stored entry(char revision) { return typography::Stored{std::string(64, revision), {}, true}; }

// Keys come out in the map's own order. The expected lists rely on that being sorted by bytes,
// which puts "Part 10" before "卷一" because UTF-8 bytes of non-ASCII characters are above all ASCII
// ones.
template <class Map>
std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

class MovesTest : public LibraryFixture {
 protected:
  // The seam points at an object on a test's stack. Clearing it here covers a test that leaves
  // early by an exception, which would otherwise leave a dangling pointer for the next test.
  void TearDown() override {
    files::set_seam(nullptr);
    LibraryFixture::TearDown();
  }

  // A folder "Part 1" with a manuscript and a subfolder, and a sibling
  // "Part 10" whose name merely begins with the same text.
  void book() {
    write(managed_ / "Part 1" / "ch.md", "# Chapter\n");
    write(managed_ / "Part 1" / "sub" / "x.md", "x");
    write(managed_ / "Part 10" / "y.md", "y");
    write(managed_ / "a.md", "a");
    edit_manifest([](Manifest& m) {
      // order is keyed by folder, with "" for the root, and lists bare names; typography and tags
      // are keyed by the full path from the root. Renaming "Part 1" therefore changes one name in
      // the "" list but the keys of everything below it.
      m.order = {{"", {"Part 1", "Part 10", "a.md"}},
                 {"Part 1", {"sub", "ch.md"}},
                 {"Part 1/sub", {"x.md"}},
                 {"Part 10", {"y.md"}}};
      m.typography = {{"Part 1/ch.md", entry('1')}, {"Part 1/sub/x.md", entry('2')}, {"Part 10/y.md", entry('3')}};
      m.tags = {{"Part 1", {"draft"}}, {"Part 1/ch.md", {"hero"}}, {"Part 10", {"old"}}};
      m.notes = {"an idea"};
    });
  }

  // An empty rel stands for the root folder itself: as a destination it means the top level, as
  // the item to move it is refused.
  const Item root_{"managed", ""};
};

TEST_F(MovesTest, RenamingAFolderCarriesEverythingBelowItAndNothingBeside) {
  book();
  // The spaces around the new name are trimmed, so the folder becomes "卷一".
  auto moved = library().relocate({"managed", "Part 1"}, root_, " 卷一 ", std::nullopt);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, (Item{"managed", "卷一"}));
  EXPECT_TRUE(fs::exists(managed_ / "卷一" / "sub" / "x.md"));
  const Manifest m = manifest();
  // Only the leading folder part of a key is exchanged: "Part 1/sub" becomes "卷一/sub". "Part 10"
  // stays because a 0 and not a slash follows the matching text. The inner lists hold bare names
  // and need no change.
  EXPECT_EQ(m.order, (OrderMap{{"", {"Part 10", "a.md", "卷一"}},
                               {"卷一", {"sub", "ch.md"}},
                               {"卷一/sub", {"x.md"}},
                               {"Part 10", {"y.md"}}}))
      << "a rename places the entry last";
  EXPECT_EQ(keys(m.typography), (std::vector<std::string>{"Part 10/y.md", "卷一/ch.md", "卷一/sub/x.md"}));
  // The value has to travel with its key, so the record first stored for "Part 1/sub/x.md" is
  // expected here.
  EXPECT_EQ(m.typography.at("卷一/sub/x.md"), entry('2'));
  EXPECT_EQ(keys(m.tags), (std::vector<std::string>{"Part 10", "卷一", "卷一/ch.md"}));
  EXPECT_EQ(m.notes, (std::vector<std::string>{"an idea"}));
}

TEST_F(MovesTest, MovingIntoAnotherFolderPlacesItBeforeAName) {
  book();
  // With no new name the file keeps "a.md". The last argument is a name in the destination's list,
  // so {sub, ch.md} becomes {sub, a.md, ch.md}.
  auto moved = library().relocate({"managed", "a.md"}, {"managed", "Part 1"}, std::nullopt, "ch.md");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, (Item{"managed", "Part 1/a.md"}));
  const Manifest m = manifest();
  EXPECT_EQ(m.order.at(""), (std::vector<std::string>{"Part 1", "Part 10"}));
  EXPECT_EQ(m.order.at("Part 1"), (std::vector<std::string>{"sub", "a.md", "ch.md"}));
  // The listing follows the order lists and goes into a folder before its next sibling, which puts
  // "Part 1/a.md" after the contents of "sub".
  EXPECT_EQ(listed(), (std::vector<std::string>{"Part 1/", "Part 1/sub/", "Part 1/sub/x.md", "Part 1/a.md",
                                                "Part 1/ch.md", "Part 10/", "Part 10/y.md"}));
}

TEST_F(MovesTest, InPlaceItOnlyReorders) {
  book();
  // The cases share one tree and run in order: the first brings "a.md" to the front, and the
  // second starts from there and sends it back to the end.
  const struct {
    std::string_view name;
    std::optional<std::string_view> before;
    std::vector<std::string> order;
  } cases[] = {
      {"before a name", "Part 1", {"a.md", "Part 1", "Part 10"}},
      {"no name: to the end", std::nullopt, {"Part 1", "Part 10", "a.md"}},
  };
  for (const auto& c : cases) {
    auto moved = library().relocate({"managed", "a.md"}, root_, std::nullopt, c.before);
    ASSERT_TRUE(moved.ok()) << c.name << ": " << moved.error();
    EXPECT_EQ(manifest().order.at(""), c.order) << c.name;
    EXPECT_EQ(contents(managed_ / "a.md"), "a") << c.name;
  }
}

TEST_F(MovesTest, RefusedMovesChangeNothing) {
  book();
  fs::create_directory_symlink(managed_ / "Part 1", managed_ / "shortcut");
  // An added root registered at a path that a link leads into "Part 1".
  fs::create_directories(managed_ / "Part 1" / "sub" / "nested");
  fs::create_directory_symlink(managed_ / "Part 1" / "sub", base_ / "alias");
  const std::string inside_id = "0123456789abcdef0123";
  // The mount goes straight into the settings with its path spelled through "alias". That text
  // does not show "Part 1" at all, so only following the link reveals that the root lies at "Part
  // 1/sub/nested".
  library().settings.managed.push_back(Mount{false, inside_id, base_ / "alias" / "nested"});
  const struct {
    std::string_view name;
    Item item, destination;
    std::optional<std::string_view> new_name;
    std::string error;
  } cases[] = {
      {"a root", root_, {"managed", "Part 10"}, std::nullopt, "ROOT_OPERATION"},
      {"into itself", {"managed", "Part 1"}, {"managed", "Part 1"}, std::nullopt, "INVALID_MOVE"},
      {"below itself", {"managed", "Part 1"}, {"managed", "Part 1/sub"}, std::nullopt, "INVALID_MOVE"},
      {"below itself through a link", {"managed", "Part 1"}, {"managed", "shortcut/sub"}, std::nullopt,
       "INVALID_MOVE"},
      {"below itself into another root", {"managed", "Part 1"}, {inside_id, ""}, std::nullopt, "INVALID_MOVE"},
      {"into a manuscript", {"managed", "Part 10"}, {"managed", "a.md"}, std::nullopt, "INVALID_MOVE"},
      {"onto a sibling's name", {"managed", "a.md"}, {"managed", "Part 10"}, "y.md", "File exists (os error 17)"},
      {"a hidden name", {"managed", "a.md"}, root_, ".a.md", "INVALID_PATH"},
      {"a missing item", {"managed", "b.md"}, root_, std::nullopt, "No such file or directory (os error 2)"},
  };
  // Taken after the links and the nested folder were made, so they belong to the state that must
  // not change.
  const auto files_before = entries(managed_);
  const std::string manifest_before = contents(managed_ / ".novel" / "manifest.json");
  for (const auto& c : cases) {
    auto moved = library().relocate(c.item, c.destination, c.new_name, std::nullopt);
    // Stops at the first move that goes through, since it would alter the tree the later cases
    // depend on.
    ASSERT_FALSE(moved.ok()) << c.name;
    EXPECT_EQ(moved.error(), c.error) << c.name;
  }
  EXPECT_EQ(entries(managed_), files_before);
  EXPECT_EQ(contents(managed_ / ".novel" / "manifest.json"), manifest_before);
}

TEST_F(MovesTest, AManifestThatCannotFollowUndoesTheRename) {
  book();
  // Text that cannot be parsed makes the manifest step fail. The folder must then be found under
  // its old name, or the order, typography and tag entries would point at a path that is gone.
  write(managed_ / ".novel" / "manifest.json", "{broken");
  auto moved = library().relocate({"managed", "Part 1"}, root_, "卷一", std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "MANIFEST_INVALID");
  EXPECT_TRUE(fs::exists(managed_ / "Part 1" / "ch.md"));
  EXPECT_FALSE(fs::exists(managed_ / "卷一"));
}

class AcrossRoots : public MovesTest {
 protected:
  // The base SetUp has to come first, because book() writes into the managed folder it prepares.
  // The second root is added after that and filled with two files of its own.
  void SetUp() override {
    MovesTest::SetUp();
    book();
    other_ = add_root("other");
    write(base_ / "other" / "z.md", "z");
    write(base_ / "other" / "w.md", "w");
    // "z.md" before "w.md" is the reverse of name order, so a result that keeps it shows that the
    // list was used and not a sort.
    edit_manifest([](Manifest& m) { m.order[""] = {"z.md", "w.md"}; }, other_);
  }

  fs::path other_root() const { return base_ / "other"; }
  bool staging_left() const {
    for (const auto& e : fs::directory_iterator(other_root())) {
      if (e.path().filename().string().starts_with(".velloma-move-")) return true;
    }
    return false;
  }

  // The root's id as add_root returned it, for use in an Item; the folder on disk is other_root().
  std::string other_;
};

TEST_F(AcrossRoots, AFolderArrivesWithItsDataAndTheSourceGoesToTheTrash) {
  auto moved = library().relocate({"managed", "Part 1"}, {other_, ""}, std::nullopt, "w.md");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, (Item{other_, "Part 1"}));
  EXPECT_EQ(contents(other_root() / "Part 1" / "sub" / "x.md"), "x");
  EXPECT_FALSE(staging_left());

  const Manifest there = manifest(other_);
  // Placed before "w.md" as asked, between the two names that were there.
  EXPECT_EQ(there.order.at(""), (std::vector<std::string>{"z.md", "Part 1", "w.md"}));
  EXPECT_EQ(there.order.at("Part 1/sub"), (std::vector<std::string>{"x.md"}));
  EXPECT_EQ(keys(there.typography), (std::vector<std::string>{"Part 1/ch.md", "Part 1/sub/x.md"}));
  EXPECT_EQ(keys(there.tags), (std::vector<std::string>{"Part 1", "Part 1/ch.md"}));

  EXPECT_FALSE(fs::exists(managed_ / "Part 1"));
  EXPECT_EQ(contents(managed_ / ".novel" / "trash" / "Part 1" / "ch.md"), "# Chapter\n");
  const Manifest here = manifest();
  // Maps the key, which is the name inside the trash folder, to the path the entry came from. Here
  // the two are equal.
  EXPECT_EQ(here.trash, (std::map<std::string, std::string>{{"Part 1", "Part 1"}}));
  EXPECT_EQ(here.trash_generation, 1u);
  // The saved keys are relative to the trashed entry: "" is the entry itself, and "Part
  // 1/sub/x.md" without "Part 1" leaves "/sub/x.md". They hold no trace of the old path and can be
  // joined to whichever path the entry returns to.
  const auto& record = here.trash_metadata.at("Part 1");
  EXPECT_EQ(keys(record.typography), (std::vector<std::string>{"/ch.md", "/sub/x.md"}));
  EXPECT_EQ(keys(record.tags), (std::vector<std::string>{"", "/ch.md"}));
  EXPECT_EQ(keys(record.order), (std::vector<std::string>{"", "/sub"}));
  // The index the folder had in the root's list {"Part 1", "Part 10", "a.md"} before it was taken
  // out.
  EXPECT_EQ(record.position, 0u);
  EXPECT_EQ(here.order.at(""), (std::vector<std::string>{"Part 10", "a.md"}));
  EXPECT_EQ(keys(here.typography), (std::vector<std::string>{"Part 10/y.md"}));
}

TEST_F(AcrossRoots, ALinkInsideTheFolderRefusesTheMoveAndLeavesNothing) {
  // The link lies two levels down, so the refusal takes a walk through the whole folder and not
  // just a look at the moved item.
  fs::create_symlink(managed_ / "a.md", managed_ / "Part 1" / "sub" / "link.md");
  const auto here = entries(managed_);
  const auto there = entries(other_root());
  const std::string manifest_here = contents(managed_ / ".novel" / "manifest.json");
  const std::string manifest_there = contents(other_root() / ".novel" / "manifest.json");

  auto moved = library().relocate({"managed", "Part 1"}, {other_, ""}, std::nullopt, std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "UNSUPPORTED_LINK");
  EXPECT_EQ(entries(managed_), here);
  EXPECT_EQ(entries(other_root()), there) << "no copy and no staging folder";
  EXPECT_EQ(contents(managed_ / ".novel" / "manifest.json"), manifest_here);
  EXPECT_EQ(contents(other_root() / ".novel" / "manifest.json"), manifest_there);
}

TEST_F(AcrossRoots, AnExistingNameRefusesTheMoveAndLeavesNothing) {
  // An empty folder is the telling case: a plain POSIX rename replaces an empty folder without an
  // error, so the name must be treated as taken for the move to fail.
  fs::create_directories(other_root() / "Part 1");
  const auto there = entries(other_root());
  auto moved = library().relocate({"managed", "Part 1"}, {other_, ""}, std::nullopt, std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "File exists (os error 17)");
  EXPECT_EQ(entries(other_root()), there);
  EXPECT_TRUE(fs::exists(managed_ / "Part 1" / "ch.md"));
}

// Another writer changes the destination manifest between its load and its
// commit: the verified copy stays where it is and is named, the source stays.
TEST_F(AcrossRoots, AConflictInTheDestinationManifestRetainsTheCopy) {
  const fs::path other_manifest = other_root() / ".novel" / "manifest.json";
  const std::string manifest_here = contents(managed_ / ".novel" / "manifest.json");
  const auto here = entries(managed_);
  // Counting limits the rival write to the first exchange, so a later one would run undisturbed.
  int exchanges = 0;
  files::Seam seam;
  seam.before_exchange = [&] {
    if (++exchanges == 1) write(other_manifest, "{\"version\": 1, \"notes\": [\"rival\"]}\n");
  };
  // The hook captures locals by reference, so it is installed just for this one call and removed
  // before the checks.
  files::set_seam(&seam);
  auto moved = library().relocate({"managed", "Part 1"}, {other_, ""}, std::nullopt, std::nullopt);
  files::set_seam(nullptr);

  ASSERT_FALSE(moved.ok());
  // The error has three parts: a code, the full path of the copy that was kept and, after a middle
  // dot, the cause.
  EXPECT_EQ(moved.error(), "MOVE_COPY_RETAINED " + (other_root() / "Part 1").string() + " \u00B7 CONFLICT");
  EXPECT_EQ(contents(other_root() / "Part 1" / "ch.md"), "# Chapter\n");
  EXPECT_EQ(contents(other_root() / "Part 1" / "sub" / "x.md"), "x");
  EXPECT_FALSE(staging_left());
  // The rival's bytes survive unchanged: a commit that finds another file than the one it loaded
  // must not overwrite it.
  EXPECT_EQ(contents(other_manifest), "{\"version\": 1, \"notes\": [\"rival\"]}\n");
  EXPECT_EQ(entries(managed_), here) << "the source stays";
  EXPECT_EQ(contents(managed_ / ".novel" / "manifest.json"), manifest_here);
}

// The copy is recorded in the destination, then the source cannot go to its
// trash: both stay, and the reply names the copy.
TEST_F(AcrossRoots, ATrashThatCannotBeMadeRetainsTheCopy) {
  write(managed_ / ".novel" / "trash", "a file where the trash folder belongs");
  auto moved = library().relocate({"managed", "a.md"}, {other_, ""}, std::nullopt, std::nullopt);
  ASSERT_FALSE(moved.ok());
  // Just the beginning is compared, because the cause after the dot is left open here.
  EXPECT_TRUE(moved.error().starts_with("MOVE_COPY_RETAINED " + (other_root() / "a.md").string() + " \u00B7 "))
      << moved.error();
  EXPECT_EQ(contents(other_root() / "a.md"), "a");
  EXPECT_EQ(contents(managed_ / "a.md"), "a");
  // Unlike the conflict above, the destination manifest was already committed, so it lists "a.md",
  // at the end since no position was given.
  EXPECT_EQ(manifest(other_).order.at(""), (std::vector<std::string>{"z.md", "w.md", "a.md"}));
}

}  // namespace
}  // namespace velloma::library
