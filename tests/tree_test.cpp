/*
 * Checks the folder walk behind a library snapshot: which entries become nodes, in what order,
 * under which titles, and what happens when the disk changes in mid-walk. The tests lay out files
 * under the managed folder or added roots, then read the result through snapshot(), manuscripts()
 * or the fixture's listed(). A WalkSeam registered with set_walk_seam runs a callback during the
 * walk, so that a test can remove or replace entries between a folder's listing and the look at
 * them. The seam is registered by pointer and lives on the test's stack, so it has to be cleared
 * before another walk can follow. Title extraction and position, which edits the manifest's order
 * lists, are also called directly.
 */
#include "library/tree.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "event_recorder.hpp"
#include "library_fixture.hpp"
#include "library/titles.hpp"
#include "velm_watch.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;

class TreeTest : public LibraryFixture {
 protected:
  void TearDown() override {
    // Some tests return, or stop at a failed ASSERT, with the seam still pointing at a local that
    // is gone by then. This reset runs in those cases too, so neither the base teardown nor the
    // next test meets a dangling pointer.
    set_walk_seam(nullptr);
    LibraryFixture::TearDown();
  }
};

TEST_F(TreeTest, AFolderListsInTheWritersOrderThenFoldersFirstThenByBytes) {
  for (const char* name :
       {"B.md", "A.md", "Twice.md", "D.md", "UPPER.MD", "mixed.Markdown", "plain.txt", "z.md", "章.md"}) {
    write(managed_ / name, "text");
  }
  fs::create_directories(managed_ / "C" / "inner");
  fs::create_directories(managed_ / "Listed");
  write(managed_ / "C" / "c1.md");
  write(managed_ / "C" / "c2.md");
  write(managed_ / "C" / "inner" / "deep.md");
  // Never shown: hidden names, links, unsupported files, names no item could
  // address, names that are not UTF-8, other kinds of file.
  write(managed_ / ".hidden.md");
  write(managed_ / "note.docx");
  write(managed_ / "noextension");
  write(managed_ / "a:b.md");
  write(managed_ / "back\\slash.md");
  write(managed_ / "tab\tname.md");
  // The byte 0xFF occurs in no valid UTF-8 text. The escape ends at the dot because a hex escape
  // takes in every hex digit that follows it.
  write(managed_ / "bad\xFF.md");
  fs::create_symlink(managed_ / "A.md", managed_ / "link.md");
  fs::create_directory_symlink(managed_ / "C", managed_ / "Linked");
  // A FIFO that has a manuscript's name. A plain blocking open for reading would wait for a
  // writer, so the walk has to go by the kind of entry and not by its extension.
  ASSERT_EQ(::mkfifo((managed_ / "pipe.md").c_str(), 0644), 0);
  fs::create_directories(managed_ / ".velloma-move-abcdef");

  edit_manifest([](outline_store::Manifest& m) {
    // A listed manuscript before a listed folder stays before it; a name
    // listed twice sorts by its last place; names not on disk are ignored.
    m.order[""] = {"Twice.md", "B.md", "gone.md", "A.md", "Listed", "Twice.md"};
    // Only c2.md is listed in C, so it comes first, and the unlisted rest follows with the folder
    // inner ahead of c1.md.
    m.order["C"] = {"c2.md"};
  });
  // Twice.md stands at places 0 and 5 of the list and the last one counts, so it follows Listed at
  // place 4. A folder's contents come right after the folder itself. Among the unlisted files, D
  // (0x44) and U (0x55) precede m (0x6D), and 章 comes last because its first byte is 0xE7;
  // compared as signed bytes it would come first.
  const std::vector<std::string> expected = {
      "B.md", "A.md", "Listed/", "Twice.md",  // listed
      "C/", "C/c2.md", "C/inner/", "C/inner/deep.md", "C/c1.md",  // unlisted: folders first
      "D.md", "UPPER.MD", "mixed.Markdown", "plain.txt", "z.md", "章.md",  // then by unsigned bytes
  };
  EXPECT_EQ(listed(), expected);
}

TEST_F(TreeTest, NodesCarryTitlesAndFolderNames) {
  write(managed_ / "卷一" / "第一章.md", "\n# 开端\n正文");
  write(managed_ / "empty.md");
  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  ASSERT_EQ(workspace->roots.size(), 1u);
  const Root& root = workspace->roots[0];
  // A folder's title is its own name, while a manuscript's title comes from its text: the blank
  // first line is skipped and the heading mark dropped. An empty manuscript gets an empty title,
  // not its file name.
  EXPECT_EQ(root.nodes, (std::vector<Node>{{"卷一", "卷一", true}, {"卷一/第一章.md", "开端", false},
                                           {"empty.md", "", false}}));
  // The reply is compared as one string, so the order of the keys is fixed as well, and a root
  // without a warning must write null rather than leave the key out. The path is pasted in
  // unescaped, which works as long as the temporary folder's path needs no JSON escapes.
  EXPECT_EQ(*json::compact(to_json(*workspace)),
            R"({"roots":[{"id":"managed","path":")" + managed_.string() +
                R"(","managed":true,"peer":false,"online":true,"warning":null,"nodes":[)"
                R"({"rel":"卷一","title":"卷一","folder":true},{"rel":"卷一/第一章.md","title":"开端","folder":false},)"
                R"({"rel":"empty.md","title":"","folder":false}]}]})");
}

struct TitleCase {
  std::string_view name;
  std::string bytes;
  std::string title;
};

TEST(Titles, TheFirstNonBlankLineWithoutItsHeadingMark) {
  const std::string chinese_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "字";
    return s;
  }();
  // 字 takes three bytes in UTF-8, so 96 characters are 288 bytes and the cut falls between
  // characters. Together with the row of 96 times x, this fixes the limit in characters and not in
  // bytes.
  const std::string chinese_96 = chinese_200.substr(0, 96 * 3);
  // A heading mark is dropped only when it is one or two hash signs with white space after it;
  // "### Three" and "#Tag" come back whole. Invalid UTF-8 met on the way to the title ends the
  // search with an empty title, even if a good line follows.
  const TitleCase cases[] = {
      {"empty file", "", ""},
      {"blank lines only", "\n  \n\t\r\n", ""},
      {"invalid UTF-8 in the first non-blank line", "\n\xFF title\nnext\n", ""},
      {"invalid UTF-8 in a blank line before it", " \xFF\nTitle\n", ""},
      {"byte-order mark, hash mark and space", "\xEF\xBB\xBF# 标题\n", "标题"},
      {"second level", "## Two\n", "Two"},
      {"third level keeps its marks", "### Three\n", "### Three"},
      {"hash mark without a space", "#Tag\n", "#Tag"},
      {"hash mark and several spaces", "#    Spaced\n", "Spaced"},
      {"Unicode white space around", "\u3000 全角 \u3000\r\n", "全角"},
      {"CR LF lines", "\r\n  Line one  \r\nLine two", "Line one"},
      {"no final line break", "Only line", "Only line"},
      {"200 characters", chinese_200 + "\n", chinese_96},
      {"a first line longer than the read buffer", std::string(10000, 'x'), std::string(96, 'x')},
      {"a title behind a buffer of blank lines", std::string(9000, '\n') + "Late\n", "Late"},
  };
  const fs::path dir = fs::temp_directory_path() / ("velloma-titles-" + temp::random_suffix(8));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    const fs::path file = dir / "m.md";
    // Each case overwrites the same file, and trunc keeps a shorter text from ending in the tail
    // of the one before. The stream is a temporary, so it is flushed and closed at the end of this
    // statement, before extract_title opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(extract_title(file), c.title) << c.name;
  }
  // A file that cannot be opened gives the same empty title as an empty file, so a caller cannot
  // tell the two apart by title.
  EXPECT_EQ(extract_title(dir / "missing.md"), "");
  fs::remove_all(dir);
}

// Manuscripts are looked at in batches, side by side, after their folders
// were listed: a folder of more manuscripts than one batch takes, and more
// folders than are held open at once, keep every node in its place with its
// own title, and a manuscript gone before its look is left out.
TEST_F(TreeTest, LargeTreesKeepOrderAndTitlesAcrossBatches) {
  std::vector<Node> expected;
  expected.push_back({"big", "big", true});
  for (int i = 0; i < 4500; ++i) {
    char name[16];
    // Zero padding makes byte order agree with the order of the loop: n0999.md sorts before
    // n1000.md, whereas unpadded n1000.md would sort before n999.md.
    std::snprintf(name, sizeof name, "n%04d.md", i);
    write(managed_ / "big" / name, "# big " + std::to_string(i) + "\n");
    // n4200.md is written like the others but removed by the seam below, after its folder's
    // listing has named it, so it must leave no node and must not shift its neighbours' titles.
    if (i != 4200) expected.push_back({std::string("big/") + name, "big " + std::to_string(i), false});
  }
  for (int f = 0; f < 300; ++f) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "f%03d", f);
    expected.push_back({folder, folder, true});
    for (const char* file : {"a.md", "b.md"}) {
      const std::string rel = std::string(folder) + "/" + file;
      // The text is the file's own path, so each title is unique and a title that lands on the
      // wrong node fails the comparison.
      write(managed_ / rel, rel);
      expected.push_back({rel, rel, false});
    }
  }
  WalkSeam seam{[&](const fs::path& folder) {
    if (folder == managed_ / "big") fs::remove(folder / "n4200.md");
  }};
  set_walk_seam(&seam);
  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  EXPECT_EQ(workspace->roots.at(0).nodes, expected);
}

// A search lists the manuscripts without their titles: the same ones in the
// same order, each with the look the walk took, also across batches and
// where a manuscript vanished between its folder's listing and its look.
TEST_F(TreeTest, TheUntitledListingHasTheSnapshotsManuscriptsAndTheirLooks) {
  for (int i = 0; i < 4500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d.md", i);
    // The lengths cycle from 0 to 96, for example 3 bytes for i = 100, so neighbours differ and a
    // look attached to the wrong manuscript shows up as a wrong length.
    write(managed_ / "big" / name, std::string(static_cast<std::size_t>(i % 97), 'x'));
  }
  for (int f = 0; f < 150; ++f) {
    const std::string folder = "f" + std::to_string(f);
    write(managed_ / folder / "b.md", std::string(static_cast<std::size_t>(f), 'b'));
    write(managed_ / folder / "a.md", "a");
  }
  // Puts b.md before a.md in f7 only, so the listing must apply the manifest's order as the
  // snapshot does and not just sort by name.
  edit_manifest([](outline_store::Manifest& m) { m.order["f7"] = {"b.md"}; });
  WalkSeam seam{[&](const fs::path& folder) {
    if (folder == managed_ / "big") fs::remove(folder / "n4200.md");
  }};
  set_walk_seam(&seam);
  auto seen = library().manuscripts("managed");
  ASSERT_TRUE(seen.ok()) << seen.error();
  // The snapshot below needs no seam: n4200.md is already gone from the disk, so both listings
  // describe the same set of files.
  set_walk_seam(nullptr);

  std::vector<std::string> expected;
  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  for (const Node& node : workspace->roots.at(0).nodes) {
    if (!node.folder) expected.push_back(node.rel);
  }
  std::vector<std::string> rels;
  for (const Seen& s : *seen) {
    rels.push_back(s.rel);
    struct stat st{};
    ASSERT_EQ(::stat((managed_ / s.rel).c_str(), &st), 0) << s.rel;
    EXPECT_EQ(s.length, static_cast<std::uint64_t>(st.st_size)) << s.rel;
    // Integer arithmetic keeps every nanosecond. A time of about 1.7e9 seconds becomes 1.7e18,
    // which fits a signed 64-bit integer but is beyond what a double holds exactly.
    EXPECT_EQ(s.modified_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) << s.rel;
  }
  // 4500 manuscripts less the removed one, plus two in each of 150 folders. The fixed count
  // catches a fault that both listings share, which comparing them with each other would not.
  EXPECT_EQ(rels.size(), 4499u + 300u);
  EXPECT_EQ(rels, expected);
}

TEST_F(TreeTest, ACachedTitleLastsWhileTimeToTheNanosecondAndLengthDo) {
  const fs::path file = managed_ / "m.md";
  const auto set_time = [&](long nanoseconds) {
    // UTIME_OMIT leaves the access time alone, so only the modification time is set. A failed
    // ASSERT inside this lambda leaves the lambda, not the test.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // Takes a fresh snapshot of the same library on each call, so any title that outlives a change
  // of the file comes from what the library kept.
  const auto title = [&] { return library().snapshot()->roots[0].nodes.at(0).title; };

  write(file, "# One\n");
  set_time(100);
  EXPECT_EQ(title(), "One");
  write(file, "# Two\n");
  set_time(101);
  EXPECT_EQ(title(), "Two") << "one nanosecond later is another version";
  // "# Six" and "# Two" are both six bytes with their line break, and the time is set back to 101,
  // so nothing the cache compares has changed.
  write(file, "# Six\n");
  set_time(101);
  EXPECT_EQ(title(), "Two") << "same time, same length: the file is not opened again";
  write(file, "# Seven\n");
  set_time(101);
  EXPECT_EQ(title(), "Seven") << "another length";
  // Eight bytes at time 101, the same as "# Seven" before it, so under the old path the cached
  // title would still stand. Renaming keeps the modification time, which leaves the path as the
  // only difference.
  write(file, "# Eight\n");
  set_time(101);
  fs::rename(file, managed_ / "renamed.md");
  EXPECT_EQ(title(), "Eight") << "a renamed file is another path";
}

TEST_F(TreeTest, EntriesThatVanishDuringTheWalkAreLeftOut) {
  for (bool no_entry_types : {false, true}) {
    SCOPED_TRACE(no_entry_types ? "types read one by one" : "types from the listing");
    // The files are written again in each round because the seam of the round before removed some
    // of them.
    write(managed_ / "keep.md", "# Keep");
    write(managed_ / "gone.md");
    write(managed_ / "gone folder" / "inside.md");
    write(managed_ / "kept folder" / "gone too.md");
    // The callback also runs for folders that hold none of these names. That does no harm, since
    // fs::remove and fs::remove_all treat a missing path as nothing to do rather than as an error.
    WalkSeam seam{[&](const fs::path& folder) {
                    // A sync tool removes entries the listing already named.
                    fs::remove(folder / "gone.md");
                    fs::remove_all(folder / "gone folder");
                    fs::remove(folder / "gone too.md");
                  },
                  no_entry_types};
    set_walk_seam(&seam);
    // "kept folder" stays a node although its only manuscript vanished: a folder is shown for
    // itself, not for its contents.
    EXPECT_EQ(listed(), (std::vector<std::string>{"kept folder/", "keep.md"}));
    set_walk_seam(nullptr);
  }
}

TEST_F(TreeTest, AnEntryThatChangedKindFailsTheSnapshot) {
  fs::create_directories(managed_ / "folder");
  WalkSeam seam{[&](const fs::path& folder) {
    if (folder != managed_) return;
    // The folder is empty, so a plain remove is enough. Unlike a vanished entry, the name still
    // exists afterwards, but as a file where the listing promised a folder, and the whole snapshot
    // fails instead of dropping the entry.
    fs::remove(folder / "folder");
    write(folder / "folder", "now a file");
  }};
  set_walk_seam(&seam);
  auto workspace = library().snapshot();
  ASSERT_FALSE(workspace.ok());
  EXPECT_EQ(workspace.error(), "Not a directory (os error 20)");
}

TEST_F(TreeTest, RootsInOrderOnlineOfflineAndWarned) {
  write(managed_ / "b.md");
  fs::create_directories(managed_ / "a");
  const std::string warned = add_root("warned");
  write(base_ / "warned" / "z.md");
  fs::create_directories(base_ / "warned" / "y");
  write(base_ / "warned" / ".novel" / "manifest.json", "{not json");
  const std::string removed = add_root("removed");
  fs::remove_all(base_ / "removed");
  const std::string denied = add_root("denied");
  library().scopes[denied] = false;
  // The expectations below find this flag on warned, the first added root, while roots[0], the
  // managed folder, stays without it.
  library().settings.managed[0].peer = true;

  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  const auto& roots = workspace->roots;
  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(roots[0].id, "managed");
  EXPECT_TRUE(roots[0].managed && roots[0].online && !roots[0].peer);
  EXPECT_EQ(roots[1], (Root{warned, base_ / "warned", false, true, true, "MANIFEST_INVALID",
                            {{"y", "y", true}, {"z.md", "", false}}}))
      << "listed by name, folders first";
  // Both ways of being offline, a folder that is gone and a scope entry set to false, give a root
  // that keeps its place with no warning, no nodes and peer false.
  EXPECT_EQ(roots[2], (Root{removed, base_ / "removed", false, false, false, std::nullopt, {}}));
  EXPECT_EQ(roots[3], (Root{denied, base_ / "denied", false, false, false, std::nullopt, {}}));
}

// A manifest nested far deeper than any the program writes, as a synced or
// added folder may bring: the root is listed with its warning, and neither
// the listing nor opening the library again rewrites the file.
TEST_F(TreeTest, AManifestNestedTooDeepIsAWarningAndStaysAsItIs) {
  // The brackets balance, so the text is well-formed JSON and depth is the only ground for
  // refusing it. A reader that recursed once per level could run out of stack here.
  const std::string deep = R"({"version":1,"x":)" + std::string(30'000, '[') + std::string(30'000, ']') + "}";
  add_root("deep");
  write(base_ / "deep" / "b.md");
  write(base_ / "deep" / "a.md");
  write(base_ / "deep" / ".novel" / "manifest.json", deep);
  write(managed_ / ".novel" / "manifest.json", deep);

  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << workspace.error();
  EXPECT_EQ(workspace->roots[0].warning, "MANIFEST_INVALID");
  const Root& root = workspace->roots[1];
  EXPECT_EQ(root.warning, "MANIFEST_INVALID");
  EXPECT_EQ(root.nodes, (std::vector<Node>{{"a.md", "", false}, {"b.md", "", false}})) << "listed by name";
  ASSERT_TRUE(Library::open(base_ / "data", managed_).ok());
  EXPECT_EQ(contents(base_ / "deep" / ".novel" / "manifest.json"), deep);
  EXPECT_EQ(contents(managed_ / ".novel" / "manifest.json"), deep);
}

TEST_F(TreeTest, SnapshotsHandTheOnlineRootsToTheWatcher) {
  velloma::testing::recorder();  // the shell's handle, without which no watch starts
  const std::string added = add_root("added");
  // With its folder gone, the added root is offline in the first snapshot, which makes the count
  // taken below the one for the managed root alone.
  fs::remove_all(base_ / "added");
  ASSERT_TRUE(library().snapshot().ok());
  const std::size_t managed_only = shim::watched_folders();
  EXPECT_GT(managed_only, 0u);

  const unsigned long restarts = shim::watch_restarts();
  ASSERT_TRUE(library().snapshot().ok());
  EXPECT_EQ(shim::watch_restarts(), restarts) << "the same online roots: no restart";

  // Creating part also brings back the added folder above it, so the set of online roots changes
  // and exactly one restart is due.
  fs::create_directories(base_ / "added" / "part");
  ASSERT_TRUE(library().snapshot().ok());
  EXPECT_EQ(shim::watch_restarts(), restarts + 1);
  EXPECT_GT(shim::watched_folders(), managed_only) << "the added root came online";
  // The watcher is reached through free functions and not through the library object, so its state
  // could reach into later tests; this last call hands it an empty list.
  velm_watch("[]");
}

TEST_F(TreeTest, ARootPathThatIsNotUtf8CannotBeWritten) {
  library().settings.external = base_ / "bad\xFF";
  auto workspace = library().snapshot();
  ASSERT_TRUE(workspace.ok()) << "an offline root does not fail the snapshot";
  // A Linux path may hold nearly any bytes, but JSON text has to be valid UTF-8. The failure
  // therefore comes out of the writer as an error, not as altered text.
  EXPECT_FALSE(json::compact(to_json(*workspace)).ok());
}

struct PositionCase {
  std::string_view name;
  std::vector<std::string> list;
  std::string entry;
  // Without a value the entry goes to the end of the list.
  std::optional<std::string> before;
  std::vector<std::string> expected;
};

TEST_F(TreeTest, PositionCompletesTheListAndPlacesOneName) {
  const fs::path folder = managed_ / "part";
  // The completed list takes in c:d.md, although the listing test above shows that the walk leaves
  // out a name with a colon. The hidden, unsupported and linked names stay out of both.
  for (const char* name : {"b.md", "a.md", "c:d.md", ".hidden.md", "x.docx"}) write(folder / name);
  fs::create_directories(folder / "sub");
  fs::create_symlink(folder / "a.md", folder / "link.md");

  // The list is first completed from the disk, then the entry leaves it everywhere, then it is put
  // back. For "before itself", b, a becomes b, a, sub, c:d; once b is taken out there is no b left
  // to stand before, so it goes to the end: a, sub, c:d, b.
  const PositionCase cases[] = {
      {"no list: present entries, folders first, then the name at the end",
       {}, "a.md", std::nullopt, {"sub", "b.md", "c:d.md", "a.md"}},
      {"before another name", {"b.md", "a.md"}, "a.md", "b.md", {"a.md", "b.md", "sub", "c:d.md"}},
      {"before a name not in the list", {"b.md"}, "b.md", "nowhere", {"sub", "a.md", "c:d.md", "b.md"}},
      {"before itself", {"b.md", "a.md"}, "b.md", "b.md", {"a.md", "sub", "c:d.md", "b.md"}},
      {"every occurrence leaves", {"a.md", "b.md", "a.md"}, "a.md", "b.md", {"a.md", "b.md", "sub", "c:d.md"}},
      {"names no longer on disk stay", {"old.md"}, "b.md", "old.md", {"b.md", "old.md", "sub", "a.md", "c:d.md"}},
  };
  for (const auto& c : cases) {
    OrderMap order;
    // An empty list in a case means that the map has no key for the folder, not a key with an
    // empty list.
    if (!c.list.empty()) order["part"] = c.list;
    position(order, folder, "part", c.entry, c.before);
    EXPECT_EQ(order["part"], c.expected) << c.name;
  }
  OrderMap order;
  position(order, base_ / "missing", "x", "a.md", std::nullopt);
  EXPECT_EQ(order["x"], (std::vector<std::string>{"a.md"})) << "a folder that cannot be listed adds nothing";
}

}  // namespace
}  // namespace velloma::library
