/*
 * Checks how library roots are added, refused, unmounted, created, renamed and opened again, using
 * folders and links made on disk. A root leaves its mark in the settings in memory, the saved
 * settings file and one bookmark file named after its identifier, and the tests compare these
 * after successes and after forced failures. The first fixture works within one run of the
 * library. The second reaches the managed folder through a symbolic link and reopens the library
 * on the same data folder, so only what was saved can carry a grant over.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/temp.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;

class RootsTest : public LibraryFixture {
 protected:
  // The settings as saved, not as held in memory.
  Settings saved() {
    auto read = read_settings(contents(base_ / "data" / "workspace-v11.json"));
    // A read that fails is recorded here and empty settings are returned, so the caller's
    // comparison still runs without dereferencing an error.
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : Settings{};
  }
  fs::path bookmark(std::string_view id) const { return base_ / "data" / ("scope-" + std::string(id) + ".bookmark"); }
  // Makes every save of the settings fail: the file becomes a folder.
  void break_settings_file() {
    const fs::path file = base_ / "data" / "workspace-v11.json";
    // The file has to go first, since a folder cannot be created over a regular file. From here on
    // saved() has nothing to read, so the tests look at library().settings instead.
    fs::remove(file);
    fs::create_directory(file);
  }
  fs::path peers() const { return managed_.parent_path(); }
};

TEST_F(RootsTest, AFolderIsRegisteredOnceUnderItsCanonicalPath) {
  // Novel does not exist yet, so only its parent can be made canonical. Without this, a temporary
  // folder that itself lies behind a link would make the path comparisons below fail.
  const fs::path folder = fs::canonical(base_) / "Novel";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, base_ / "link");

  auto id = library().register_folder(base_ / "link", false);
  ASSERT_TRUE(id.ok()) << id.error();
  // The expected identifier is computed from the link's target, so it matches only if registration
  // resolved the link first.
  EXPECT_EQ(*id, root_identifier(folder, {}));
  EXPECT_EQ(saved().managed, (std::vector<Mount>{{false, *id, folder}}));
  EXPECT_TRUE(fs::exists(bookmark(*id)));
  EXPECT_TRUE(library().scopes.at(*id));

  // Another spelling of the same folder, even asked as a peer, changes nothing.
  EXPECT_EQ(*library().register_folder(base_ / "Novel" / ".." / "Novel", true), *id);
  EXPECT_EQ(saved().managed, (std::vector<Mount>{{false, *id, folder}}));

  // The managed folder answers "managed" and gets its bookmark.
  EXPECT_EQ(*library().register_folder(managed_, false), "managed");
  EXPECT_TRUE(fs::exists(bookmark("managed")));
  // The managed folder is not added to the list of mounts; the one entry is still Novel.
  EXPECT_EQ(saved().managed.size(), 1u);
}

TEST_F(RootsTest, FoldersThatAreNoFreshRootAreRefused) {
  fs::create_directories(base_ / "Novel" / "Part");
  ASSERT_TRUE(library().register_folder(base_ / "Novel", false).ok());
  write(base_ / "file.md", "text");
  struct Case {
    std::string_view name;
    fs::path folder;
    std::string expected;
  };
  // Overlap is refused in both directions: Part lies below a root already added, while Documents
  // lies above the managed folder.
  const Case cases[] = {
      {"inside an added root", base_ / "Novel" / "Part", "OVERLAP"},
      {"inside the managed folder", managed_ / ".novel", "OVERLAP"},
      {"holding the managed folder", base_ / "Documents", "OVERLAP"},
      {"a file", base_ / "file.md", "NOT_FOLDER"},
      {"missing", base_ / "missing", files::error(ENOENT)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library().register_folder(c.folder, false).error(), c.expected) << c.name;
  }
  EXPECT_EQ(saved().managed.size(), 1u);
}

TEST_F(RootsTest, UnmountForgetsTheRootButKeepsItsFiles) {
  write(base_ / "Novel" / "a.md", "a");
  auto id = library().register_folder(base_ / "Novel", false);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(library().unmount("managed").error(), "MANAGED_ROOT");
  EXPECT_EQ(library().unmount("0123456789abcdef0123").error(), "UNKNOWN_ROOT");

  ASSERT_TRUE(library().unmount(*id).ok());
  EXPECT_TRUE(saved().managed.empty());
  EXPECT_FALSE(library().scopes.contains(*id));
  EXPECT_FALSE(fs::exists(bookmark(*id)));
  EXPECT_EQ(contents(base_ / "Novel" / "a.md"), "a");
  // Besides checking the identifier, this puts the root back so that the failing unmount below has
  // one to remove.
  EXPECT_EQ(*library().register_folder(base_ / "Novel", false), *id) << "the same folder, the same identifier";

  break_settings_file();
  EXPECT_FALSE(library().unmount(*id).ok());
  EXPECT_EQ(library().settings.managed.size(), 1u) << "the settings in memory are put back";
}

TEST_F(RootsTest, APeerRootIsMadeBesideTheManagedFolderUnderAFreeName) {
  // The spaces around the name are trimmed: the folder expected below is "Drafts", which is why
  // the second request for that name becomes "Drafts 2".
  auto first = library().create_peer(" Drafts ");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->rel, "");
  fs::create_directories(peers() / "Notes");
  auto second = library().create_peer("Drafts");
  ASSERT_TRUE(second.ok()) << second.error();
  const fs::path canonical_peers = fs::canonical(peers());
  EXPECT_EQ(saved().managed, (std::vector<Mount>{{true, first->root, canonical_peers / "Drafts"},
                                                 {true, second->root, canonical_peers / "Drafts 2"}}));
  // A slash and a leading dot are refused with different codes.
  EXPECT_EQ(library().create_peer("a/b").error(), "INVALID_NAME");
  EXPECT_EQ(library().create_peer(".hidden").error(), "INVALID_PATH");

  break_settings_file();
  EXPECT_FALSE(library().create_peer("Lost").ok());
  EXPECT_FALSE(fs::exists(peers() / "Lost")) << "the folder goes again when it cannot be registered";
  EXPECT_EQ(library().settings.managed.size(), 2u);
}

TEST_F(RootsTest, APeerRootKeepsItsIdentifierUnderANewName) {
  auto peer = library().create_peer("Drafts");
  ASSERT_TRUE(peer.ok());
  write(peers() / "Drafts" / "a.md", "a");
  const fs::path canonical_peers = fs::canonical(peers());

  auto renamed = library().rename_peer(peer->root, "Notes");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  // The returned reference is equal to the old one because it holds the identifier and a relative
  // path, neither of which depends on the folder's name.
  EXPECT_EQ(*renamed, *peer);
  EXPECT_EQ(contents(peers() / "Notes" / "a.md"), "a");
  EXPECT_FALSE(fs::exists(peers() / "Drafts"));
  EXPECT_EQ(saved().managed, (std::vector<Mount>{{true, peer->root, canonical_peers / "Notes"}}));
  // The bookmark file keeps its name, which comes from the identifier, but its content must follow
  // the folder to the new path.
  EXPECT_NE(contents(bookmark(peer->root)).find("Notes"), std::string::npos);
  EXPECT_EQ(*library().resolve({peer->root, "a.md"}), canonical_peers / "Notes" / "a.md");

  EXPECT_EQ(*library().rename_peer(peer->root, "Notes"), *peer) << "the current name changes nothing";
  // Taken is left empty on purpose: a POSIX rename replaces an empty folder without an error, so a
  // plain rename would not give the EEXIST expected here.
  fs::create_directories(peers() / "Taken");
  EXPECT_EQ(library().rename_peer(peer->root, "Taken").error(), files::error(EEXIST));
  EXPECT_TRUE(fs::exists(peers() / "Notes" / "a.md"));
}

TEST_F(RootsTest, OnlyARegisteredPeerCanBeRenamed) {
  fs::create_directories(base_ / "Novel");
  auto added = library().register_folder(base_ / "Novel", false);
  ASSERT_TRUE(added.ok());
  // The managed folder, a folder added as a non-peer and an unknown identifier all get the same
  // error.
  for (std::string_view id : {std::string_view("managed"), std::string_view(*added), std::string_view("nope")}) {
    EXPECT_EQ(library().rename_peer(id, "Other").error(), "ROOT_OPERATION") << id;
  }
  EXPECT_TRUE(fs::exists(base_ / "Novel"));
}

TEST_F(RootsTest, AFailedSaveOfARenamePutsTheFolderAndTheGrantBack) {
  auto peer = library().create_peer("Drafts");
  ASSERT_TRUE(peer.ok());
  // Kept to compare byte for byte, as a failed rename must restore the folder's name, the path in
  // memory and the bookmark alike.
  const std::string grant_before = contents(bookmark(peer->root));
  break_settings_file();
  EXPECT_FALSE(library().rename_peer(peer->root, "Notes").ok());
  EXPECT_TRUE(fs::exists(peers() / "Drafts"));
  EXPECT_FALSE(fs::exists(peers() / "Notes"));
  EXPECT_EQ(library().settings.managed[0].path, fs::canonical(peers()) / "Drafts");
  EXPECT_EQ(contents(bookmark(peer->root)), grant_before);
}

// A writer whose Documents folder is a link to a folder on another disk,
// as Linux desktops often have it; the library opens through the link.
class LinkedDocuments : public LibraryFixture {
 protected:
  // Builds its own tree in place of the base fixture's. managed_ is spelled through the link in
  // home, while its files end up under disk.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("velloma-library-" + temp::random_suffix(8));
    fs::create_directories(base_ / "disk" / "Documents");
    fs::create_directories(base_ / "home");
    fs::create_directory_symlink(base_ / "disk" / "Documents", base_ / "home" / "Documents");
    managed_ = base_ / "home" / "Documents" / "Velloma" / "文稿箱";
    reopen();
    write(managed_ / "第一章.md", "# 第一章\n");
  }

  // The next start of the program.
  void reopen() {
    // The old library is destroyed before the new one opens the same data folder, as when one run
    // ends before the next begins.
    library_.reset();
    auto opened = Library::open(base_ / "data", managed_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    library_.emplace(std::move(*opened));
  }
  fs::path bookmark(std::string_view id) const { return base_ / "data" / ("scope-" + std::string(id) + ".bookmark"); }

  // A root that opens after a start: granted (no "ACCESS"), listed in full,
  // its file found.
  void expect_open(const std::string& id, const std::string& manuscript) {
    auto folder = library().root(id);
    EXPECT_TRUE(folder.ok()) << id << ": " << folder.error();
    EXPECT_EQ(listed(id), std::vector<std::string>{manuscript}) << id;
    auto path = library().resolve({id, manuscript});
    EXPECT_TRUE(path.ok()) << id << ": " << path.error();
  }
};

TEST_F(LinkedDocuments, PickingTheManagedFolderKeepsItOpenAtTheNextStart) {
  // The same folder is picked once through the link and once by its canonical path; either
  // spelling must leave a record that the next start accepts.
  const fs::path spellings[] = {managed_, fs::canonical(managed_)};
  for (const fs::path& picked : spellings) {
    ASSERT_EQ(*library().register_folder(picked, false), "managed") << picked;
    reopen();
    expect_open("managed", "第一章.md");
  }
}

TEST_F(LinkedDocuments, AFolderAddedThroughALinkIsOpenAtTheNextStart) {
  write(base_ / "disk" / "Novel" / "a.md", "a");
  fs::create_directory_symlink(base_ / "disk" / "Novel", base_ / "home" / "Novel");
  auto id = library().register_folder(base_ / "home" / "Novel", false);
  ASSERT_TRUE(id.ok()) << id.error();
  reopen();
  expect_open(*id, "a.md");
  expect_open("managed", "第一章.md");
}

// A record of a grant that no longer reads (a disk fault, a crash of another
// program, a hand edit) locks nobody out: the folder is there, so it is
// granted, and the record is written afresh.
TEST_F(LinkedDocuments, ARecordThatDoesNotReadIsMadeAfreshAtTheNextStart) {
  write(base_ / "disk" / "Novel" / "a.md", "a");
  auto id = library().register_folder(base_ / "disk" / "Novel", false);
  ASSERT_TRUE(id.ok()) << id.error();
  // Picking the managed folder writes its bookmark, so both roots have a record to damage.
  ASSERT_EQ(*library().register_folder(managed_, false), "managed");
  using namespace std::string_view_literals;
  // The sv suffix keeps the bytes after the leading NUL, where a plain literal would end at once.
  // The last entry is well-formed JSON whose path is a number, so parsing alone does not make a
  // record usable.
  const std::string_view damages[] = {""sv, "\x00\x01garbage"sv, "{\"path\":\"/", R"({"path":7,"dev":1,"ino":2})"};
  for (std::string_view bytes : damages) {
    // Both records are damaged before a single reopen, so neither root can rely on the other's
    // being intact.
    for (const std::string& damaged : {std::string("managed"), *id}) write(bookmark(damaged), bytes);
    reopen();
    expect_open("managed", "第一章.md");
    expect_open(*id, "a.md");
    for (const std::string& damaged : {std::string("managed"), *id}) {
      EXPECT_TRUE(json::parse(contents(bookmark(damaged))).ok()) << damaged << " after " << bytes;
    }
  }
}

}  // namespace
}  // namespace velloma::library
