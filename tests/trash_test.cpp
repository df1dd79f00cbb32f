/*
 * Tests moving library entries to the trash, restoring them, and cleaning up after a purge that
 * was cut short. Trashing moves an entry to a free key and its manifest data into a record under
 * that key; restoring reverses both. A purge works in a staging folder with a journal, and
 * recovery compares that journal with the manifest to choose between putting entries back and
 * deleting them. The failed commits are provoked through a files seam that rewrites the manifest
 * at the last moment.
 */
#include "library/trash.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.hpp"
#include "library_fixture.hpp"
#include "test_support.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using outline_store::Manifest;
using testing::LibraryFixture;

typography::Stored entry(char revision) { return typography::Stored{std::string(64, revision), {}, false}; }

class TrashTest : public LibraryFixture {
 protected:
  void TearDown() override {
    // A test's seam is one of its own locals, so it is cleared here, before the fixture's
    // teardown, even if an ASSERT ended the body early.
    files::set_seam(nullptr);
    LibraryFixture::TearDown();
  }
  fs::path bin() const { return managed_ / ".novel" / "trash"; }
};

// The key is the file's name, and a taken one gets a number before the extension, so the second
// a.md is stored as a 2.md. The record maps a key to the path it came from, which is how both can
// name a.md. Each trashing adds one to trash_generation.
TEST_F(TrashTest, EachTrashedEntryGetsAFreeKeyAndARecord) {
  write(managed_ / "a.md", "first");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  write(managed_ / "a.md", "second");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  EXPECT_EQ(contents(bin() / "a.md"), "first");
  EXPECT_EQ(contents(bin() / "a 2.md"), "second");
  const Manifest m = manifest();
  EXPECT_EQ(m.trash, (std::map<std::string, std::string>{{"a 2.md", "a.md"}, {"a.md", "a.md"}}));
  EXPECT_EQ(m.trash_generation, 2u);
  EXPECT_EQ(m.trash_metadata.at("a 2.md"), outline_store::TrashedMetadata{}) << "no data, not listed";
  EXPECT_TRUE(library().snapshot()->roots[0].nodes.empty()) << "the trash is never listed";
}

TEST_F(TrashTest, AFolderTakesTheDataBelowItButNotASiblingsWithTheSamePrefix) {
  write(managed_ / "Part 1" / "sub" / "x.md");
  write(managed_ / "Part 10" / "y.md");
  edit_manifest([](Manifest& m) {
    m.order = {{"", {"a.md", "Part 10", "Part 1", "Part 1"}}, {"Part 1/sub", {"x.md"}}};
    m.typography = {{"Part 1/sub/x.md", entry('1')}, {"Part 10/y.md", entry('2')}};
    m.tags = {{"Part 1", {"draft"}}, {"Part 10", {"old"}}};
    m.notes = {"idea"};
  });
  ASSERT_TRUE(library().trash({"managed", "Part 1"}).ok());
  const Manifest m = manifest();
  // Paths in the record are cut to what follows the trashed path: Part 1/sub/x.md becomes
  // /sub/x.md, and the folder itself becomes the empty string. They can then be joined to whatever
  // path a restore ends up with. Part 10 begins with the same letters but has no slash after them,
  // so its data stays in the manifest.
  const auto& record = m.trash_metadata.at("Part 1");
  EXPECT_EQ(record.typography, (typography::TypesettingMap{{"/sub/x.md", entry('1')}}));
  EXPECT_EQ(record.tags, (std::map<std::string, outline_store::Names>{{"", {"draft"}}}));
  EXPECT_EQ(record.order, (std::map<std::string, outline_store::Names>{{"/sub", {"x.md"}}}));
  // The list was a.md, Part 10, Part 1, Part 1, so the first place is index 2. Both copies leave
  // the order, but a single position is kept.
  EXPECT_EQ(record.position, 2u) << "the first place it held";
  EXPECT_EQ(m.order, (OrderMap{{"", {"a.md", "Part 10"}}}));
  EXPECT_EQ(m.typography, (typography::TypesettingMap{{"Part 10/y.md", entry('2')}}));
  EXPECT_EQ(m.tags, (std::map<std::string, outline_store::Names>{{"Part 10", {"old"}}}));
  EXPECT_EQ(m.notes, (std::vector<std::string>{"idea"}));
  EXPECT_TRUE(fs::exists(bin() / "Part 1" / "sub" / "x.md"));
}

TEST_F(TrashTest, RefusalsAndAFailedCommitLeaveTheEntryInPlace) {
  write(managed_ / "a.md", "text");
  EXPECT_EQ(library().trash({"managed", ""}).error(), "ROOT_OPERATION");

  // Another writer changes the manifest between its load and the commit.
  files::Seam seam;
  // The hook runs just before the new manifest is put in place, so the bytes found there are no
  // longer the ones that were loaded. The commit must fail, with the entry at its old path and
  // nothing left in the trash.
  seam.before_exchange = [&] { write(managed_ / ".novel" / "manifest.json", "{\"version\": 1}\n"); };
  files::set_seam(&seam);
  EXPECT_EQ(library().trash({"managed", "a.md"}).error(), "CONFLICT");
  files::set_seam(nullptr);
  EXPECT_EQ(contents(managed_ / "a.md"), "text");
  EXPECT_TRUE(fs::is_empty(bin()));

  // The plain remove works because the trash is empty by now. With a link in its place trashing
  // must be refused, or the file would land in elsewhere, outside the managed folder.
  fs::remove(bin());
  fs::create_directories(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "elsewhere", bin());
  EXPECT_EQ(library().trash({"managed", "a.md"}).error(), "INVALID_PATH");
  EXPECT_EQ(contents(managed_ / "a.md"), "text");
  EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
}

TEST_F(TrashTest, AFolderAndEverythingBelowItComeBackWhereTheyWere) {
  write(managed_ / "ch1" / "a.md", "a");
  write(managed_ / "ch1" / "sub" / "b.md", "b");
  write(managed_ / "ch10" / "c.md", "c");
  edit_manifest([](Manifest& m) {
    m.order = {{"", {"ch10", "ch1"}}, {"ch1", {"sub", "a.md"}}, {"ch1/sub", {"b.md"}}, {"ch10", {"c.md"}}};
    m.typography = {{"ch1/a.md", entry('1')}, {"ch1/sub/b.md", entry('2')}, {"ch10/c.md", entry('3')}};
    m.tags = {{"ch1", {"part"}}, {"ch1/sub/b.md", {"draft"}}, {"ch10", {"old"}}};
  });
  const Manifest before = manifest();

  ASSERT_TRUE(library().trash({"managed", "ch1"}).ok());
  Manifest trashed = manifest();
  EXPECT_EQ(trashed.order, (OrderMap{{"", {"ch10"}}, {"ch10", {"c.md"}}}));
  EXPECT_EQ(trashed.typography, (typography::TypesettingMap{{"ch10/c.md", entry('3')}}));
  EXPECT_EQ(trashed.tags, (std::map<std::string, outline_store::Names>{{"ch10", {"old"}}}));

  auto restored = library().restore_trash("managed", "ch1");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, (Item{"managed", "ch1"}));
  Manifest after = manifest();
  // Trashing and restoring each add one to the generation, so it does not return to its old value.
  // Copying that value over lets the whole manifest be compared at once, which also proves that no
  // trash record is left.
  EXPECT_EQ(after.trash_generation, 2u);
  after.trash_generation = before.trash_generation;
  EXPECT_EQ(after, before);
  EXPECT_EQ(contents(managed_ / "ch1" / "sub" / "b.md"), "b");
  EXPECT_EQ(contents(managed_ / "ch10" / "c.md"), "c");
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(TrashTest, ARestoredEntryTakesAFreeNameAndItsDataFollowsIt) {
  write(managed_ / "p" / "a.md");
  write(managed_ / "p" / "x.md", "old");
  edit_manifest([](Manifest& m) {
    m.order = {{"p", {"a.md", "x.md"}}};
    m.typography = {{"p/x.md", entry('1')}};
    m.tags = {{"p/x.md", {"draft"}}};
  });
  ASSERT_TRUE(library().trash({"managed", "p/x.md"}).ok());
  // A new file takes the old path while x.md is in the trash, and gets typography of its own. The
  // restore must then choose p/x 2.md and move the recorded data to that name, leaving the entry
  // for p/x.md to the new file.
  write(managed_ / "p" / "x.md", "new");
  edit_manifest([](Manifest& m) { m.typography["p/x.md"] = entry('2'); });

  auto restored = library().restore_trash("managed", "x.md");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, (Item{"managed", "p/x 2.md"}));
  EXPECT_EQ(contents(managed_ / "p" / "x 2.md"), "old");
  EXPECT_EQ(contents(managed_ / "p" / "x.md"), "new");
  const Manifest m = manifest();
  EXPECT_EQ(m.typography, (typography::TypesettingMap{{"p/x 2.md", entry('1')}, {"p/x.md", entry('2')}}));
  EXPECT_EQ(m.tags, (std::map<std::string, outline_store::Names>{{"p/x 2.md", {"draft"}}}));
  EXPECT_EQ(m.order, (OrderMap{{"p", {"a.md", "x 2.md"}}}));
  EXPECT_TRUE(m.trash.empty());
  EXPECT_TRUE(m.trash_metadata.empty());
}

// What became of the parent folders, and of the order list the entry left.
struct RestoreCase {
  std::string_view name;
  // These two run between trashing and restoring, the first on the disk and the second on the
  // manifest; a null one is skipped.
  std::function<void(const fs::path& managed)> after_trash;
  std::function<void(Manifest&)> edit;
  std::string_view expected_rel;
  OrderMap expected_order;
};

class RestorePlaceTest : public TrashTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestorePlaceTest, ParentsAreMadeAgainAndTheOrderTakesTheName) {
  const RestoreCase& c = GetParam();
  write(managed_ / "p" / "q" / "a.md");
  write(managed_ / "p" / "q" / "b.md");
  write(managed_ / "p" / "q" / "x.md", "x");
  edit_manifest([](Manifest& m) { m.order = {{"p/q", {"a.md", "x.md", "b.md"}}}; });
  ASSERT_TRUE(library().trash({"managed", "p/q/x.md"}).ok());
  if (c.after_trash) c.after_trash(managed_);
  if (c.edit) edit_manifest(c.edit);

  auto restored = library().restore_trash("managed", "x.md");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(restored->rel, c.expected_rel);
  EXPECT_EQ(contents(managed_ / c.expected_rel), "x");
  EXPECT_EQ(manifest().order, c.expected_order);
}

// The recorded position is 1. In the remaining list that puts x.md between a.md and b.md; in an
// empty list it is past the end, so the name is appended. A missing parent is made again, but a
// file or a link in a parent's place is neither replaced nor followed: that parent takes a free
// name, p 2 or q 2, and the order list is keyed by the new path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestorePlaceTest,
    ::testing::Values(
        RestoreCase{"back_at_its_position", nullptr, nullptr, "p/q/x.md", {{"p/q", {"a.md", "x.md", "b.md"}}}},
        RestoreCase{"at_the_end_of_a_shorter_list", nullptr, [](Manifest& m) { m.order["p/q"] = {}; }, "p/q/x.md",
                    {{"p/q", {"x.md"}}}},
        RestoreCase{"a_new_list_when_none_is_left", [](const fs::path& root) { fs::remove_all(root / "p"); },
                    [](Manifest& m) { m.order.clear(); }, "p/q/x.md", {{"p/q", {"x.md"}}}},
        RestoreCase{"a_parent_now_a_file",
                    [](const fs::path& root) {
                      fs::remove_all(root / "p");
                      test::write(root / "p", "file");
                    },
                    [](Manifest& m) { m.order.clear(); }, "p 2/q/x.md", {{"p 2/q", {"x.md"}}}},
        RestoreCase{"a_parent_now_a_link",
                    [](const fs::path& root) {
                      fs::rename(root / "p" / "q", root / "elsewhere");
                      fs::create_directory_symlink(root / "elsewhere", root / "p" / "q");
                    },
                    [](Manifest& m) { m.order.clear(); }, "p/q 2/x.md", {{"p/q 2", {"x.md"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrashTest, RestoreRefusesBadKeysAndPathsAndUndoesAFailedCommit) {
  write(managed_ / "a.md", "a");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  // A key has to be a single plain name, so separators and leading dots are refused as invalid
  // rather than reported as missing. 7F is DEL, and C2 85 is the UTF-8 form of the control
  // character U+0085.
  for (std::string_view key : {"", ".a.md", "a/b", "../a.md", "a:b", "a\\b", "a\tb", "a\x7f", "a\xC2\x85"}) {
    EXPECT_EQ(library().restore_trash("managed", key).error(), "INVALID_TRASH_ENTRY") << key;
  }
  EXPECT_EQ(library().restore_trash("managed", "b.md").error(), "MISSING");
  EXPECT_EQ(library().restore_trash("elsewhere", "a.md").error(), "UNKNOWN_ROOT");

  // A valid key is not enough: the path recorded for it is checked too. One that climbs out of the
  // root and one that names the root itself are both refused, and the entry stays in the trash.
  for (std::string_view rel : {"../a.md", ""}) {
    edit_manifest([&](Manifest& m) { m.trash["a.md"] = std::string(rel); });
    EXPECT_EQ(library().restore_trash("managed", "a.md").error(), "INVALID_PATH") << rel;
  }
  edit_manifest([&](Manifest& m) { m.trash["a.md"] = "a.md"; });
  EXPECT_EQ(contents(bin() / "a.md"), "a");
  EXPECT_FALSE(fs::exists(base_ / "Documents" / "Velloma" / "a.md"));

  files::Seam seam;
  seam.before_exchange = [&] { write(managed_ / ".novel" / "manifest.json", "{\"version\": 1}\n"); };
  files::set_seam(&seam);
  EXPECT_EQ(library().restore_trash("managed", "a.md").error(), "CONFLICT");
  files::set_seam(nullptr);
  EXPECT_EQ(contents(bin() / "a.md"), "a");
  EXPECT_FALSE(fs::exists(managed_ / "a.md"));
}

TEST(TrashKeys, OnlyAPlainVisibleNameIsAKey) {
  struct Case {
    std::string_view key;
    bool valid;
  };
  // A leading dot rules out both .. and the .purge- staging folders that share the trash with the
  // entries. U+00A0, a no-break space, is allowed, while U+009F is a control character. The
  // literal is split before b because the hex escape would take that letter as one more digit.
  const Case cases[] = {
      {"a.md", true},      {"第一章 2.md", true}, {"a\xC2\xA0" "b", true}, {"", false},
      {".purge-abc", false}, {"..", false},       {"a/b", false},          {"a:b", false},
      {"a\\b", false},     {"a\nb", false},      {"a\x7f", false},        {"a\xC2\x9F", false},
      {"a\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(trash::valid_key(c.key), c.valid) << c.key;
}

TEST(TrashJournal, OnlyACompactObjectOfStringsIsAJournal) {
  const trash::Journal journal{{"b 2.md", "x/b.md"}, {"a.md", "a.md"}};
  EXPECT_EQ(trash::journal_text(journal), R"({"a.md":"a.md","b 2.md":"x/b.md"})");
  EXPECT_EQ(trash::read_journal(trash::journal_text(journal)), journal);
  EXPECT_EQ(trash::read_journal("{\"a\":\"b\"}\n"), (trash::Journal{{"a", "b"}}));
  // Reading is all or nothing: cut-off text, a value that is not a string, a key given twice or
  // text after the object gives no journal at all. Recovery deletes files on the journal's word,
  // so half an answer would be dangerous.
  for (std::string_view bad : {"", "{", "[]", "\"a\"", R"({"a":1})", R"({"a":"b","a":"c"})", R"({"a":"b"} x)"}) {
    EXPECT_FALSE(trash::read_journal(bad)) << bad;
  }
}

TEST(TrashPreview, WritesItsThreeKeysInOrder) {
  EXPECT_EQ(*trash::write({"第一", 6, false}), R"({"text":"第一","next":6,"folder":false})");
  EXPECT_EQ(*trash::write({"a.md\n", std::nullopt, true}), R"({"text":"a.md\n","next":null,"folder":true})");
}

TEST_F(TrashTest, TheTrashFolderMustBeARealFolderAtEveryStep) {
  EXPECT_EQ(*trash::bin_dir(managed_), bin()) << "a missing trash folder is fine";
  fs::create_directories(base_ / "elsewhere");
  fs::remove_all(managed_ / ".novel");
  fs::create_directory_symlink(base_ / "elsewhere", managed_ / ".novel");
  EXPECT_EQ(trash::bin_dir(managed_).error(), "INVALID_PATH");
  fs::remove(managed_ / ".novel");
  write(managed_ / ".novel", "file");
  EXPECT_EQ(trash::bin_dir(managed_).error(), "INVALID_PATH");
  fs::remove(managed_ / ".novel");
  write(managed_ / ".novel" / "trash", "file");
  EXPECT_EQ(trash::bin_dir(managed_).error(), "INVALID_PATH");
}

// A purge interrupted at one of its states: the staging folder holds the
// trashed "a.md"; the journal, the manifest and the lock say how far it got.
struct RecoveryCase {
  std::string_view name;
  std::optional<std::string_view> journal;
  bool committed = false;  // the manifest no longer lists "a.md"
  bool locked = false;     // the purge still runs
  enum Where { kStaged, kBackInTrash, kDeleted } a_md = kStaged;
};

class RecoveryTest : public TrashTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, TheManifestDecidesAndAnythingDoubtfulIsLeftAlone) {
  const RecoveryCase& c = GetParam();
  write(managed_ / "a.md", "a");
  write(managed_ / "x.md", "x");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  ASSERT_TRUE(library().trash({"managed", "x.md"}).ok());
  const fs::path staging = bin() / ".purge-AbC123";
  fs::create_directory(staging);
  fs::rename(bin() / "a.md", staging / "a.md");
  const fs::path journal = staging / ".velloma-purge.json";
  if (c.journal) write(journal, *c.journal);
  if (c.committed) edit_manifest([](Manifest& m) { m.trash.erase("a.md"); });
  int holder = -1;
  if (c.locked) {
    // A flock lock belongs to the open file, not to the process, so this descriptor conflicts with
    // another one opened in the same test. There is no O_CREAT, so a locked case needs a journal.
    holder = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  }

  auto recovered = trash::recover(*library().catalogue("managed"));
  if (holder >= 0) ::close(holder);
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ(fs::exists(staging / "a.md"), c.a_md == RecoveryCase::kStaged);
  EXPECT_EQ(fs::exists(bin() / "a.md"), c.a_md == RecoveryCase::kBackInTrash);
  EXPECT_EQ(fs::exists(staging), c.a_md == RecoveryCase::kStaged) << "a settled folder goes, journal and all";
  if (c.journal && c.a_md == RecoveryCase::kStaged) {
    EXPECT_EQ(contents(journal), *c.journal);
  }
  EXPECT_EQ(contents(bin() / "x.md"), "x") << "nothing outside the staging folder is touched";
}

// A journal that is missing, empty, cut off or without keys settles nothing, so its folder is
// left. One bad key has the same effect: ../x.md keeps even a.md from being settled. Otherwise
// a.md returns to the trash only if the manifest has its key with the same path; old/a.md against
// a.md does not match, so that file is deleted.
INSTANTIATE_TEST_SUITE_P(
    States, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"no_journal", std::nullopt, true, false, RecoveryCase::kStaged},
        RecoveryCase{"empty_journal", "", true, false, RecoveryCase::kStaged},
        RecoveryCase{"partial_journal", R"({"a.md":"a.)", true, false, RecoveryCase::kStaged},
        RecoveryCase{"no_keys", "{}", true, false, RecoveryCase::kStaged},
        RecoveryCase{"not_committed", R"({"a.md":"a.md"})", false, false, RecoveryCase::kBackInTrash},
        RecoveryCase{"committed", R"({"a.md":"a.md"})", true, false, RecoveryCase::kDeleted},
        RecoveryCase{"listed_with_another_path", R"({"a.md":"old/a.md"})", false, false, RecoveryCase::kDeleted},
        RecoveryCase{"still_running", R"({"a.md":"a.md"})", true, true, RecoveryCase::kStaged},
        RecoveryCase{"a_key_climbing_out", R"({"../x.md":"x.md","a.md":"a.md"})", true, false, RecoveryCase::kStaged},
        RecoveryCase{"a_key_naming_the_journal", R"({".velloma-purge.json":"a.md"})", true, false,
                     RecoveryCase::kStaged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrashTest, EveryTrashCallFinishesAnInterruptedPurgeFirst) {
  write(managed_ / "a.md", "a");
  ASSERT_TRUE(library().trash({"managed", "a.md"}).ok());
  {
    auto purge = trash::PurgeJournal::begin(bin(), {{"a.md", "a.md"}});
    ASSERT_TRUE(purge.ok()) << purge.error();
    // The journal is complete when begin returns, before a file is moved, so a purge that stops
    // after a move can still be recovered.
    EXPECT_EQ(contents(purge->staging() / ".velloma-purge.json"), R"({"a.md":"a.md"})");
    fs::rename(bin() / "a.md", purge->staging() / "a.md");
    // The lock is held by this process, through another open file: a
    // recovery must still pass the folder over.
    ASSERT_TRUE(trash::recover(*library().catalogue("managed")).ok());
    EXPECT_TRUE(fs::exists(purge->staging() / "a.md"));
  }  // the purge dies before its commit

  // The manifest still lists a.md, so the file has to go back from the staging folder to the trash
  // before it can be found there and restored.
  auto restored = library().restore_trash("managed", "a.md");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(contents(managed_ / "a.md"), "a");
  EXPECT_EQ(fs::directory_iterator(bin()), fs::directory_iterator()) << "no staging folder is left";
}

TEST_F(TrashTest, SettlingDeletesLinksButNeverWhatTheyPointTo) {
  write(base_ / "outside" / "keep.md", "keep");
  fs::create_directories(bin());
  const fs::path staging = bin() / ".purge-Zz0000";
  fs::create_directories(staging / "folder" / "deep");
  write(staging / "folder" / "deep" / "a.md", "a");
  fs::create_directory_symlink(base_ / "outside", staging / "link");
  fs::create_directory_symlink(base_ / "outside", staging / "folder" / "deep" / "inner");
  fs::create_symlink(base_ / "outside" / "keep.md", staging / "file link");
  write(staging / ".velloma-purge.json", "{}");

  // Links sit at the top level and deep inside a folder, since both the journal's entries and what
  // lies below them are deleted. The empty last argument lists nothing as still in the trash, so
  // no entry is put back.
  const trash::Journal journal{{"folder", "folder"}, {"link", "link"}, {"file link", "file link"}};
  auto settled = trash::settle(staging, bin(), journal, {});
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
  EXPECT_EQ(contents(base_ / "outside" / "keep.md"), "keep");
  EXPECT_EQ(entries(base_ / "outside"), (std::vector<std::string>{"keep.md"}));
}

TEST_F(TrashTest, SettleRefusesAJournalKeyThatLeavesTheStagingFolder) {
  write(bin() / "victim.md", "keep");
  const fs::path staging = bin() / ".purge-Zz0001";
  fs::create_directories(staging);
  write(staging / ".velloma-purge.json", "{}");
  // Seen from the staging folder, ../victim.md is the trash's own victim.md. The key is refused
  // before the staging folder is cleared, which the surviving journal shows.
  EXPECT_EQ(trash::settle(staging, bin(), {{"../victim.md", "victim.md"}}, {}).error(), "INVALID_TRASH_ENTRY");
  EXPECT_EQ(contents(bin() / "victim.md"), "keep");
  EXPECT_TRUE(fs::exists(staging / ".velloma-purge.json"));
}

}  // namespace
}  // namespace velloma::library
