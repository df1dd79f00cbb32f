/*
 * Checks the renumbering of a folder's chapters, from shifting typesetting bands to rolling back a
 * failed run. A plan lists each manuscript in tree order with the revision it was made for and its
 * digit edits. Applying it checks the whole plan, writes a compressed backup batch under the
 * history folder, saves the chapters one by one and commits the manifest last if a band entry
 * moved. The tests hook a Seam between these stages to play another writer, then compare the
 * manuscripts, the manifest and the batch on disk.
 */
#include "outline/folder_tidy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "base/files.hpp"
#include "outline/renumber_history.hpp"
#include "base/temp.hpp"
#include "gunzip.hpp"

namespace velloma::folder_tidy {
namespace {

namespace fs = std::filesystem;
using typography::Band;
using typography::Key;
using typography::Styles;

// Reads in binary so that marks and CR LF survive. A file that cannot be opened gives an empty
// string, which lets manifest_bytes() be compared before any manifest exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What `gzip -d` would give, or a note on why there is nothing.
std::string gunzip(std::string_view member) {
  return testing::gunzip(member).value_or("<not one whole gzip member>");
}

// The names in a folder, hidden ones included; none for a missing folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overload yields an empty range for a missing folder where the plain one would
  // throw.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

Styles bands(std::initializer_list<std::pair<Key, std::vector<Band>>> lists) {
  Styles styles;
  for (const auto& [key, list] : lists) styles.lists[key] = list;
  return styles;
}

// ---------------------------------------------------------------------------
// Band shifting

struct ShiftCase {
  std::string_view name;
  // Offsets refer to the text before any of the edits, in ascending order.
  std::vector<files::Edit> edits;
  std::vector<Band> before;
  std::vector<Band> after;
};

// An offset at or after an edit's end moves by the change in length, and one inside the edit falls
// back to its start. In the second row, replacing 1 to 4 with one digit shifts by -2: {3, 6}
// becomes {1, 4}, and {2, 3} collapses and goes. In the third row the shifts add up, +1 after the
// first edit and -1 after the second, so {11, 20} becomes {10, 19}.
const ShiftCase kShifts[] = {
    {"a number grows by one digit",
     {{1, 2, "10"}},
     {{0, 4, 20}, {1, 2, 21}, {2, 6, 22}},
     {{0, 5, 20}, {1, 3, 21}, {3, 7, 22}}},
    {"a number shrinks and a band inside it empties",
     {{1, 4, "7"}},
     {{0, 1, 20}, {2, 3, 21}, {3, 6, 22}, {4, 9, 23}},
     {{0, 1, 20}, {1, 4, 22}, {2, 7, 23}}},
    {"one chapter grows and shrinks: offsets move both ways",
     {{2, 3, "10"}, {8, 11, "9"}},
     {{0, 2, 20}, {2, 3, 21}, {3, 8, 22}, {9, 10, 23}, {9, 12, 24}, {11, 20, 25}},
     {{0, 2, 20}, {2, 4, 21}, {4, 9, 22}, {9, 11, 24}, {10, 19, 25}}},
    {"bands before every edit stay", {{10, 12, "3"}}, {{0, 5, 20}, {5, 10, 21}}, {{0, 5, 20}, {5, 10, 21}}},
};

TEST(BandShifting, BandsMoveWithTheTextAndEmptiedBandsGo) {
  for (const auto& c : kShifts) {
    Styles styles = bands({{Key::size, c.before}});
    shift_bands(styles, c.edits);
    EXPECT_EQ(styles.lists[Key::size], c.after) << c.name;
  }
  // A key whose every band emptied keeps its (empty) list; others are kept.
  Styles styles = bands({{Key::size, {{2, 3, 20}}}, {Key::align, {{0, 9, 1}}}});
  // The size band 2 to 3 lies inside the replaced range and vanishes, while the align band spans
  // it and shrinks from 9 to 7.
  shift_bands(styles, std::vector<files::Edit>{{1, 4, "7"}});
  EXPECT_EQ(styles, bands({{Key::size, {}}, {Key::align, {{0, 7, 1}}}}));
}

TEST(BandShifting, AnEndBeyondAnyTextStaysAtTheLargestOffset) {
  constexpr auto kLast = std::numeric_limits<std::uint64_t>::max();
  const std::vector<files::Edit> grow = {{0, 1, "1000"}};
  // Growing by three would wrap an offset this large round to a small number, so it stops at the
  // maximum. Shrinking needs no limit: three units replaced by one take exactly two away.
  EXPECT_EQ(shift_offset(kLast - 1, grow), kLast);
  EXPECT_EQ(shift_offset(kLast, std::vector<files::Edit>{{0, 3, "1"}}), kLast - 2);
}

// ---------------------------------------------------------------------------
// Renumbering a folder

class FolderTidyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(managed_);
    auto opened = library::Library::open(base_ / "data", managed_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // Held in an optional because a Library comes only from open(), which can fail, so it cannot
    // be built along with the fixture.
    library_.emplace(std::move(*opened));
  }
  void TearDown() override {
    set_seam(nullptr);
    fs::remove_all(base_);
  }

  fs::path put(const std::string& rel, std::string_view bytes) {
    const fs::path path = managed_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The revision is taken from the bytes on disk at the time of the call, so the manuscript must
  // be put in place first, and any later write makes the chapter stale.
  Chapter chapter(const std::string& rel, std::vector<files::Edit> edits = {}) {
    return Chapter{{"managed", rel}, files::digest(contents(managed_ / rel)), std::move(edits)};
  }
  Result<void> renumber(const std::string& folder, const std::vector<Chapter>& chapters) {
    return apply(*library_, library::Item{"managed", folder}, chapters);
  }
  outline_store::Catalogue catalogue() const { return *library_->catalogue("managed"); }
  // Writes the manifest straight through the catalogue, so a test that compares manifest bytes
  // must take its copy after this call.
  void store_typesetting(const std::string& rel, typography::Stored entry) {
    ASSERT_TRUE(catalogue().update([&](outline_store::Manifest& m) { m.typography[rel] = entry; }).ok());
  }
  fs::path history() const { return managed_ / ".novel" / "renumber-history"; }
  std::string manifest_bytes() const { return contents(managed_ / ".novel" / "manifest.json"); }
  // The one batch folder of the history.
  fs::path batch() const {
    auto names = names_in(history());
    EXPECT_EQ(names.size(), 1u);
    // The expectation above does not stop the test, so an empty set must not be dereferenced here.
    return names.empty() ? fs::path() : history() / *names.begin();
  }

  // Declared before managed_, whose initializer reads it; members are initialized in declaration
  // order.
  fs::path base_ = fs::temp_directory_path() / ("velloma-tidy-" + temp::random_suffix(8));
  fs::path managed_ = base_ / "Documents" / "Velloma" / "文稿箱";
  std::optional<library::Library> library_;
};

TEST_F(FolderTidyTest, RenumbersTheFolderAfterAFullBackup) {
  // A mark and CR LF breaks, which the backup must keep byte for byte.
  const std::string a = "\xEF\xBB\xBF第1章\r\n正文\r\n第2章\r\n";
  const std::string b = "第3章\n";
  put("卷一/子/0 序.md", "序言\n");
  put("卷一/子/b.md", b);
  put("卷一/a.md", a);
  put("outside.md", "第9章\n");
  const std::string a_revision = files::digest(a);
  // The bands cover the two headings. Without the mark and with CR LF as one unit, the first is 0
  // to 4 and the second starts at 7 and ends at 11.
  store_typesetting("卷一/a.md", {a_revision, bands({{Key::size, {{0, 4, 24}, {7, 11, 20}}}}), true});
  // Made for a revision that is not on disk, so its bands cannot be trusted to fit the text and
  // must be left alone.
  const typography::Stored stale{files::digest("older"), bands({{Key::size, {{0, 3, 24}}}}), false};
  store_typesetting("卷一/子/b.md", stale);
  const std::string manifest_before = manifest_bytes();
  // Loaded before the run, to compare with the manifest copy in the batch.
  auto loaded_before = catalogue().load();

  // Tree order: the subfolder before the folder's own manuscripts. The first
  // chapter has no edits, so the first change, "0.gz", is the second chapter.
  const std::vector<Chapter> plan = {
      chapter("卷一/子/0 序.md"),
      chapter("卷一/子/b.md", {{1, 2, "1"}}),
      chapter("卷一/a.md", {{1, 2, "12"}, {8, 9, "3"}}),
  };
  // The same three chapters in another order are refused, and the check after this shows that no
  // backup was begun.
  EXPECT_EQ(renumber("卷一", {plan[2], plan[0], plan[1]}).error(), "CONFLICT") << "the tree's order is the plan's";
  EXPECT_FALSE(fs::exists(history()));
  ASSERT_TRUE(renumber("卷一", plan).ok());

  const std::string a_after = "\xEF\xBB\xBF第12章\r\n正文\r\n第3章\r\n";
  EXPECT_EQ(contents(managed_ / "卷一/a.md"), a_after);
  EXPECT_EQ(contents(managed_ / "卷一/子/b.md"), "第1章\n");
  EXPECT_EQ(contents(managed_ / "outside.md"), "第9章\n");

  const fs::path dir = batch();
  EXPECT_TRUE(dir.filename().string().starts_with("batch-"));
  // "batch-" has six characters, which leaves six for the rest of the name.
  EXPECT_EQ(dir.filename().string().size(), 12u);
  // The plan has three chapters but only two with edits, so there are two numbered members.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"0.gz", "1.gz", "files.json", "manifest.json"}));
  const std::string member = contents(dir / "0.gz");
  // Magic, DEFLATE, no flags (no name, comment or extra field), time 0.
  EXPECT_EQ(member.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(gunzip(member), b);
  EXPECT_EQ(gunzip(contents(dir / "1.gz")), a) << "the mark and CR LF kept";
  // Entries follow the numbering of the members and carry the digests before and after, so a
  // restore can tell which state a manuscript is in.
  EXPECT_EQ(contents(dir / "files.json"),
            R"([{"after":")" + files::digest("第1章\n") + R"(","before":")" + files::digest(b) +
                R"(","path":"卷一/子/b.md"},{"after":")" + files::digest(a_after) + R"(","before":")" + a_revision +
                R"(","path":"卷一/a.md"}])");
  // The copy holds the manifest from before the bands moved, in compact form.
  EXPECT_EQ(contents(dir / "manifest.json"), *outline_store::write_compact(loaded_before->manifest));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "0.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The entry made for the planned revision moved with the text; the stale
  // one kept its bands and its revision.
  auto after = catalogue().load();
  ASSERT_TRUE(after.ok());
  EXPECT_NE(manifest_bytes(), manifest_before);
  // "1" becoming "12" adds one unit and "2" becoming "3" adds none, so the first band ends at 5
  // and the second moves from 7 to 11 to 8 to 12.
  EXPECT_EQ(after->manifest.typography.at("卷一/a.md"),
            (typography::Stored{files::digest(a_after), bands({{Key::size, {{0, 5, 24}, {8, 12, 20}}}}), true}));
  EXPECT_EQ(after->manifest.typography.at("卷一/子/b.md"), stale);
}

TEST_F(FolderTidyTest, TheRootItselfCoversEveryManuscript) {
  put("a.md", "第1章");
  put("x/b.md", "第1章");
  auto catalogue_before = manifest_bytes();
  // An empty path means the whole root. The subfolder's manuscript comes first even though "a.md"
  // sorts before "x".
  ASSERT_TRUE(renumber("", {chapter("x/b.md", {{1, 2, "2"}}), chapter("a.md")}).ok());
  EXPECT_EQ(contents(managed_ / "x/b.md"), "第2章");
  EXPECT_EQ(manifest_bytes(), catalogue_before) << "no entry moved, so the manifest is not written";
}

TEST_F(FolderTidyTest, TheWritersOrderIsThePlansOrder) {
  for (auto name : {"a.md", "b.md", "c.md"}) put(std::string("卷/") + name, "第1章");
  put("卷/notes.docx", "not a manuscript");
  // The stored order names only two of the three manuscripts. The one left out, "c.md", follows
  // them, and the .docx file is no part of the plan.
  ASSERT_TRUE(catalogue().update([](outline_store::Manifest& m) { m.order["卷"] = {"b.md", "a.md"}; }).ok());
  EXPECT_EQ(renumber("卷", {chapter("卷/a.md"), chapter("卷/b.md"), chapter("卷/c.md")}).error(), "CONFLICT");
  EXPECT_TRUE(renumber("卷", {chapter("卷/b.md"), chapter("卷/a.md"), chapter("卷/c.md")}).ok());
}

TEST_F(FolderTidyTest, APlanWithoutEditsWritesNothing) {
  put("卷/a.md", "第1章");
  put("卷/b.md", "第2章");
  const std::string manifest_before = manifest_bytes();
  ASSERT_TRUE(renumber("卷", {chapter("卷/a.md"), chapter("卷/b.md")}).ok());
  // The batch is made only once there is a change to protect, so a plan without edits leaves no
  // trace.
  EXPECT_FALSE(fs::exists(history())) << "not even a backup";
  EXPECT_EQ(manifest_bytes(), manifest_before);

  fs::create_directories(managed_ / "空");
  EXPECT_TRUE(renumber("空", {}).ok()) << "a folder without manuscripts and an empty plan";
  EXPECT_FALSE(fs::exists(history()));
}

TEST_F(FolderTidyTest, APlanThatNoLongerMatchesTheFolderIsRefusedBeforeAnyRead) {
  put("卷/a.md", "第1章");
  put("卷/sub/b.md", "第2章");
  put("other.md", "第3章");
  // Read, this manuscript would answer the UTF-8 refusal instead.
  put("卷/z.md", "\xB5\xDA");
  // The order expected for this folder is b, a, z, with the subfolder first. Each plan below
  // departs from it in one way.
  const Chapter a = chapter("卷/a.md", {{1, 2, "5"}});
  const Chapter b = chapter("卷/sub/b.md");
  const Chapter z = chapter("卷/z.md");
  const Chapter other = chapter("other.md");
  // Same path and revision as a, so only the root differs.
  Chapter foreign = a;
  foreign.at.root = "0123456789abcdef0123";

  const struct {
    std::string_view name;
    std::vector<Chapter> plan;
  } cases[] = {
      {"a subfolder's manuscript left out", {a, z}},
      {"another order", {a, b, z}},
      {"a manuscript from outside added", {b, a, z, other}},
      {"a folder named as a chapter", {Chapter{{"managed", "卷/sub"}, "", {}}, a, z}},
  };
  for (const auto& c : cases) EXPECT_EQ(renumber("卷", c.plan).error(), "CONFLICT") << c.name;
  EXPECT_EQ(renumber("卷", {b, foreign, z}).error(), "CONFLICT") << "a chapter of another root";
  EXPECT_FALSE(fs::exists(history()));
  EXPECT_EQ(contents(managed_ / "卷/a.md"), "第1章");

  EXPECT_EQ(renumber("卷/a.md", {}).error(), "NOT_FOLDER");
  // The path leads back to the same folder, yet any ".." is refused rather than resolved.
  EXPECT_EQ(renumber("卷/../卷", {}).error(), "INVALID_PATH");
}

TEST_F(FolderTidyTest, BadChaptersAreRefusedBeforeAnythingIsWritten) {
  put("卷/a.md", "第1章");
  put("卷/b.md", "第2章 😀");
  const Chapter a = chapter("卷/a.md", {{1, 2, "3"}});
  auto b = [&](std::vector<files::Edit> edits) { return chapter("卷/b.md", std::move(edits)); };

  // The second manuscript is six units long: four before the astral character, which takes units 4
  // and 5. So {8, 9} lies past the end and {5, 6} starts inside the pair. The last row has no
  // edits, which shows that the revisions of untouched chapters are checked too.
  const struct {
    std::string_view name;
    Chapter second;
    std::string_view error;
  } cases[] = {
      {"a deletion", b({{1, 2, ""}}), "INVALID_EDITS"},
      {"an insertion", b({{1, 1, "4"}}), "INVALID_EDITS"},
      {"a non-digit", b({{1, 2, "4a"}}), "INVALID_EDITS"},
      {"a full-width digit", b({{1, 2, "４"}}), "INVALID_EDITS"},
      {"an edit past the end", b({{8, 9, "4"}}), "BAD_OFFSET"},
      {"an edit inside an astral character", b({{5, 6, "4"}}), "BAD_OFFSET"},
      {"edits out of order", b({{2, 3, "4"}, {1, 2, "5"}}), "BAD_OFFSET"},
      {"a stale revision", Chapter{{"managed", "卷/b.md"}, files::digest("older"), {}}, "CONFLICT"},
  };
  for (const auto& c : cases) {
    // The first chapter is valid in every row, so its unchanged text below proves that the whole
    // plan is checked before the first write.
    EXPECT_EQ(renumber("卷", {a, c.second}).error(), c.error) << c.name;
  }
  EXPECT_FALSE(fs::exists(history()));
  EXPECT_EQ(contents(managed_ / "卷/a.md"), "第1章");

  // Nobody may write b: refused, though the same file with no edits passes.
  ASSERT_EQ(::chmod((managed_ / "卷/b.md").c_str(), 0444), 0);
  EXPECT_EQ(renumber("卷", {a, b({{1, 2, "4"}})}).error(), "READ_ONLY");
  EXPECT_FALSE(fs::exists(history()));
  // A chapter without edits is never written, so its mode does not matter and the rest of the plan
  // goes through.
  EXPECT_TRUE(renumber("卷", {a, b({})}).ok());
}

TEST_F(FolderTidyTest, ALinkedHistoryFolderIsRefused) {
  put("卷/a.md", "第1章");
  fs::create_directories(base_ / "elsewhere");
  fs::create_directories(managed_ / ".novel");
  // Following the link would put the backups outside the library, so the run must stop before it
  // writes there.
  fs::create_directory_symlink(base_ / "elsewhere", history());
  EXPECT_EQ(renumber("卷", {chapter("卷/a.md", {{1, 2, "2"}})}).error(), "INVALID_PATH");
  EXPECT_TRUE(names_in(base_ / "elsewhere").empty());
  EXPECT_EQ(contents(managed_ / "卷/a.md"), "第1章");
}

TEST_F(FolderTidyTest, AManifestChangedDuringTheBackupLeavesNoBatch) {
  put("卷/a.md", "第1章");
  Seam seam;
  // Runs after the batch is complete and before the first chapter is saved, so the conflict is
  // found while nothing needs rolling back.
  seam.backup_written = [&] {
    ASSERT_TRUE(catalogue().update([](outline_store::Manifest& m) { m.notes.push_back("另一个想法"); }).ok());
  };
  set_seam(&seam);
  EXPECT_EQ(renumber("卷", {chapter("卷/a.md", {{1, 2, "2"}})}).error(), "CONFLICT");
  // Only the batch is withdrawn; the history folder made for it stays.
  EXPECT_TRUE(fs::is_directory(history()));
  EXPECT_TRUE(names_in(history()).empty()) << "the unfinished batch is removed";
  EXPECT_EQ(contents(managed_ / "卷/a.md"), "第1章");
}

// The writes of step by step, each meeting another writer at a chosen point.
TEST_F(FolderTidyTest, AFailedWriteRollsBackWhatWasWritten) {
  const std::string a = "第1章\r\n";
  const std::string b = "第2章\r\n";
  const std::string theirs = "另一个程序的版本";
  // When the second write fails, the first chapter already reads "第3章" and is restored to "第1章".
  // In the second row it has been changed by someone else by then, so restoring would destroy
  // their text: it is left alone and the error becomes RECOVERY_REQUIRED. In the third row both
  // saves succeed and both are undone when the manifest commit is refused. In the last, nothing
  // had been written yet.
  const struct {
    std::string_view name;
    std::size_t position;  // the write before which the other writer acts
    bool other_writes_a, other_writes_b, other_writes_manifest;
    std::string_view error;
    std::string_view a_after, b_after;
  } cases[] = {
      {"the second chapter was saved meanwhile", 1, false, true, false, "CONFLICT", a, theirs},
      {"the restore of the first meets another writer too", 1, true, true, false, "RECOVERY_REQUIRED", theirs,
       theirs},
      {"the manifest commit fails after every write", 1, false, false, true, "CONFLICT", a, b},
      {"the first write fails", 0, true, false, false, "CONFLICT", theirs, b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(managed_ / "卷");
    // batch() expects exactly one batch, so the one from the previous row has to go.
    fs::remove_all(history());
    put("卷/a.md", a);
    put("卷/b.md", b);
    // An entry that moves, so that the manifest is committed last.
    store_typesetting("卷/a.md", {files::digest(a), bands({{Key::size, {{0, 3, 24}}}}), false});
    // Taken for each row, after the entry is stored, because notes added by an earlier row remain
    // in the manifest.
    const std::string manifest_before = manifest_bytes();
    const std::vector<Chapter> plan = {chapter("卷/a.md", {{1, 2, "3"}}), chapter("卷/b.md", {{1, 2, "4"}})};

    Seam seam;
    seam.before_write = [&](std::size_t position) {
      // The hook is called with the position of the write about to happen and acts only at the
      // row's own.
      if (position != c.position) return;
      if (c.other_writes_a) put("卷/a.md", theirs);
      if (c.other_writes_b) put("卷/b.md", theirs);
      if (c.other_writes_manifest) {
        ASSERT_TRUE(catalogue().update([](outline_store::Manifest& m) { m.notes.push_back("想法"); }).ok());
      }
    };
    set_seam(&seam);
    EXPECT_EQ(renumber("卷", plan).error(), c.error);
    set_seam(nullptr);

    EXPECT_EQ(contents(managed_ / "卷/a.md"), c.a_after);
    EXPECT_EQ(contents(managed_ / "卷/b.md"), c.b_after);
    // Where the other writer changed the manifest, their note is in it and the bytes rightly
    // differ.
    if (!c.other_writes_manifest) {
      EXPECT_EQ(manifest_bytes(), manifest_before) << "no band moved";
    }
    EXPECT_EQ(names_in(managed_ / "卷"), (std::set<std::string>{"a.md", "b.md"})) << "no temporary file left";
    // The batch names what happened and holds the old bytes of both.
    const fs::path dir = batch();
    // The batch outlives a failed run, and both members hold the old bytes, including those of a
    // chapter that was never written.
    EXPECT_EQ(gunzip(contents(dir / "0.gz")), a);
    EXPECT_EQ(gunzip(contents(dir / "1.gz")), b);
    // Parsed and written again because the batch stores the compact form, which need not match the
    // stored file byte for byte.
    const auto manifest_then = outline_store::read_manifest(manifest_before);
    EXPECT_EQ(contents(dir / "manifest.json"), *outline_store::write_compact(*manifest_then));
    EXPECT_NE(contents(dir / "files.json").find(R"("path":"卷/b.md")"), std::string::npos);
  }
}

}  // namespace
}  // namespace velloma::folder_tidy
