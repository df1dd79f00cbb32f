/*
 * Checks the store of mind map changes and the export of a finished map. The first fixture gives
 * each test its own folder tree, where `save` and `load` work on one JSON file per key, and the
 * tests compare that file's bytes, its revision and the error texts. A revision is the digest of
 * the file's bytes, and a save must name the one it started from. The export tests build on the
 * same fixture, answer the save dialog from a script and look at what was written to the chosen
 * path.
 */
#include "outline/diagrams.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "interface/scripted_shell.hpp"
#include "base/temp.hpp"

namespace velloma::diagrams {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened reads as
// empty text.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next line of a test reads it.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Duplicate keys are kept so that `Changes::read` gets to see them: it takes the last of two
// labels for one node but refuses a field given twice. A parser that merged them would hide the
// second case.
Json parsed(std::string_view text) {
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : Json();
}

// The root lies one level inside `base_`, which gives tests a place outside the root for link
// targets and exported files, and `TearDown` still removes all of it.
class DiagramsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_); }
  void TearDown() override { fs::remove_all(base_); }

  // Names the file by the digest of the key, so a slash in a key makes no folder and a key of
  // thousands of bytes still gives a usable file name.
  fs::path map_file(std::string_view key) const { return root_ / ".novel" / "maps" / (files::digest(key) + ".json"); }

  // Must stay declared before `root_`, whose initializer reads it: members are initialized in the
  // order of their declaration. The random suffix keeps tests that run at once out of each other's
  // folders.
  fs::path base_ = fs::temp_directory_path() / ("velloma-maps-" + temp::random_suffix(8));
  fs::path root_ = base_ / "root";
};

TEST_F(DiagramsTest, SavesAreCompareAndSwapAndFirstSavesOnlyCreate) {
  const std::string key = "book/第一章";
  auto fresh = load(root_, key);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  // A key without a file is not an error: it loads as no revision and no changes.
  EXPECT_EQ(*fresh, Saved{});
  EXPECT_EQ(*json::compact(fresh->to_json()),
            R"({"revision":null,"changes":{"labels":{},"parents":{},"order":{},"added":{},"hidden":[]}})");

  // A save without a revision says that the caller knows of no file, so it may create one but not
  // replace one.
  auto first = save(root_, key, std::nullopt, Changes{});
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"key\": \"book/第一章\",\n"
      "  \"changes\": {\n"
      "    \"labels\": {},\n"
      "    \"parents\": {},\n"
      "    \"order\": {},\n"
      "    \"added\": {},\n"
      "    \"hidden\": []\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(contents(map_file(key)), expected);
  // The revision covers the file's exact bytes, with the indentation and the final line feed, so
  // any change to the layout changes the revisions too.
  EXPECT_EQ(*first, files::digest(expected));

  Changes changes;
  changes.labels["n1"] = "新标签";
  // The file exists by now. A save that names no revision gets a different error from one that
  // names an outdated revision, which is "CONFLICT" below.
  EXPECT_EQ(save(root_, key, std::nullopt, changes).error(), "MAP_CONFLICT");
  EXPECT_EQ(contents(map_file(key)), expected) << "a refused save leaves the file";

  auto second = save(root_, key, *first, changes);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*second, *first);
  EXPECT_EQ(save(root_, key, *first, Changes{}).error(), "CONFLICT") << "a save from a stale copy";
  // Loading after the refused stale save shows that the second save's changes are still in place.
  EXPECT_EQ(*load(root_, key), (Saved{*second, changes}));

  // A revision that was right a moment ago is no permission to create: the save must find the file
  // it names.
  fs::remove(map_file(key));
  EXPECT_FALSE(save(root_, key, *second, changes).ok()) << "a file removed meanwhile is not recreated";
  EXPECT_FALSE(fs::exists(map_file(key)));
}

TEST_F(DiagramsTest, OverlaysAreWrittenInByteOrderAndReadBack) {
  Changes changes;
  changes.labels = {{"b", "乙"}, {"a", "甲"}, {"中", "x"}};
  changes.parents = {{"c", "a"}};
  changes.order = {{"root", {"z", "a"}}};
  changes.added = {{"new-1", "新节点"}};
  changes.hidden = {"z", "b"};
  // Map keys come out sorted by their bytes, so "中", whose first byte is E4, follows "a" and "b".
  // The lists under `order` and `hidden` keep the sequence they were given, "z" before "a",
  // because there the sequence is the data.
  EXPECT_EQ(*json::compact(changes.to_json()),
            R"({"labels":{"a":"甲","b":"乙","中":"x"},"parents":{"c":"a"},"order":{"root":["z","a"]},)"
            R"("added":{"new-1":"新节点"},"hidden":["z","b"]})");
  auto revision = save(root_, "k", std::nullopt, changes);
  ASSERT_TRUE(revision.ok());
  EXPECT_EQ(*load(root_, "k"), (Saved{*revision, changes}));
}

TEST_F(DiagramsTest, ReadingAnOverlay) {
  // Two forms are accepted: an object, whose absent fields are empty and whose unknown fields are
  // passed over, and an array holding labels, parents, order, added and hidden in that sequence.
  // The array must have all five values.
  const struct {
    std::string_view name, text, expected;  // expected: the compact form, or the error text
  } cases[] = {
      {"every key may be missing", R"({"hidden":["x"],"other":1})",
       R"({"labels":{},"parents":{},"order":{},"added":{},"hidden":["x"]})"},
      {"an array of the five values", R"([{"a":"A"},{},{"r":["a"]},{},[]])",
       R"({"labels":{"a":"A"},"parents":{},"order":{"r":["a"]},"added":{},"hidden":[]})"},
      {"a node given twice keeps its last label", R"({"labels":{"a":"1","a":"2"}})",
       R"({"labels":{"a":"2"},"parents":{},"order":{},"added":{},"hidden":[]})"},
      {"a key given twice", R"({"hidden":[],"hidden":[]})", "duplicate field `hidden`"},
      {"an array of four", R"([{},{},{},{}])", "invalid length 4, expected struct Changes with 5 elements"},
      {"a label that is not text", R"({"labels":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {"a list where a map belongs", R"({"parents":[]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto changes = Changes::read(parsed(c.text));
    EXPECT_EQ(changes ? *json::compact(changes->to_json()) : changes.error(), c.expected) << c.name;
  }
}

TEST_F(DiagramsTest, KeysOfOneTo8192Bytes) {
  // The limit itself is still accepted; the same key with one more byte is refused below.
  const std::string longest(kMaxKeyBytes, 'k');
  ASSERT_TRUE(save(root_, longest, std::nullopt, Changes{}).ok());
  EXPECT_TRUE(load(root_, longest)->revision.has_value());
  EXPECT_TRUE(fs::exists(map_file(longest)));

  std::string chinese;
  for (int i = 0; i < 3000; ++i) chinese += "章";  // 9,000 bytes
  // The last key has 3,000 characters but 9,000 bytes, so it is refused only if the limit counts
  // bytes. `load` and `save` must agree on each key.
  for (const std::string& key : {std::string(), longest + "k", chinese}) {
    EXPECT_EQ(load(root_, key).error(), "INVALID_NAME") << key.size();
    EXPECT_EQ(save(root_, key, std::nullopt, Changes{}).error(), "INVALID_NAME") << key.size();
  }
}

TEST_F(DiagramsTest, AMapFileMustHoldItsOwnKeyAndShape) {
  // Leaves out "hidden" on purpose, so each case built on it also relies on that field being
  // optional. "changes" itself is not.
  const std::string body = R"("changes":{"labels":{},"parents":{},"order":{},"added":{}})";
  const struct {
    std::string_view name;
    std::string text;
    std::string expected;  // "loads" or the error text
  } cases[] = {
      {"without \"hidden\"", R"({"version":1,"key":"k",)" + body + "}\n", "loads"},
      {"without \"changes\"", R"({"version":1,"key":"k"})", "missing field `changes`"},
      {"another key's file", R"({"version":1,"key":"other",)" + body + "}", "MAP_FORMAT"},
      {"another version", R"({"version":2,"key":"k",)" + body + "}", "MAP_FORMAT"},
      {"a version beyond 32 bits", R"({"version":4294967297,"key":"k",)" + body + "}",
       "invalid value: integer `4294967297`, expected u32"},
      {"a field given twice", R"({"version":1,"version":1,"key":"k",)" + body + "}", "duplicate field `version`"},
  };
  for (const auto& c : cases) {
    write(map_file("k"), c.text);
    auto loaded = load(root_, "k");
    if (c.expected == "loads") {
      ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
      // The revision is the digest of the text as it stands in the file, here a compact form that
      // `save` would not write, and not of the changes written out again.
      EXPECT_EQ(*loaded, (Saved{files::digest(c.text), Changes{}})) << c.name;
    } else {
      EXPECT_EQ(loaded.ok() ? "loads" : loaded.error(), c.expected) << c.name;
    }
  }
  // A file cut off in the middle gives the JSON reader's own message with its position, not
  // "MAP_FORMAT".
  write(map_file("k"), "{\"version\":1,");
  auto broken = load(root_, "k");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("line 1"), std::string::npos) << "the reader's text: " << broken.error();
}

TEST_F(DiagramsTest, LinksAreNeverFollowed) {
  // Outside the root but inside `base_`: a link followed by mistake would show up here.
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere / "maps");
  const struct {
    std::string_view name;
    fs::path link, target;
  } cases[] = {
      {".novel", root_ / ".novel", elsewhere},
      {"the maps folder", root_ / ".novel" / "maps", elsewhere / "maps"},
      {"the map file", map_file("k"), elsewhere / "file.json"},
  };
  write(elsewhere / "file.json", "{}");
  for (const auto& c : cases) {
    // Starts each case without the link of the one before. `remove_all` removes a link itself and
    // not what it points to, so `elsewhere` stays as it was.
    fs::remove_all(root_ / ".novel");
    // The folders above the link are real ones, so the link under test is the only one on the
    // path.
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.target, c.link);
    EXPECT_EQ(load(root_, "k").error(), "INVALID_PATH") << c.name;
    EXPECT_EQ(save(root_, "k", std::nullopt, Changes{}).error(), "INVALID_PATH") << c.name;
  }
  // The error alone would not show that nothing was written through a link; the untouched file and
  // the empty folder do.
  EXPECT_EQ(contents(elsewhere / "file.json"), "{}");
  EXPECT_TRUE(fs::is_empty(elsewhere / "maps"));
}

// ---------------------------------------------------------------------------
// Export through the save dialog

class ExportTest : public DiagramsTest {
 protected:
  // Runs one export with the given dialog answer; keeps the dialog it showed.
  Result<bool> run(Json answer, std::string_view name, Format format, bool en = true) {
    // The shell has one answer, so an export can ask one question. The callback keeps the payload
    // of the dialog for the tests to look at.
    ScriptedShell shell(base_ / "data", base_, Json::array({std::move(answer)}),
                        [this](std::string_view, const Json& payload) { dialog_ = payload; });
    return export_diagram(shell, name, format, "<svg>内容</svg>", en);
  }
  // What the latest dialog was asked with; each `run` that shows one replaces it.
  Json dialog_;
};

TEST_F(ExportTest, TheDialogProposesASafeNameWithTheFormatsExtension) {
  // A null answer stands for a cancelled dialog and gives `false` without an error. The slash and
  // the colon of the proposed name each become a space.
  auto cancelled = run(nullptr, "a/b:c", Format::svg);
  ASSERT_TRUE(cancelled.ok()) << "cancelled is not an error: " << cancelled.error();
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(dialog_["title"], "Export Mind Map");
  EXPECT_EQ(dialog_["name"], "a b c.svg");
  EXPECT_EQ(dialog_["filters"], Json::parse(R"([["svg",["svg"]]])"));
  (void)run(nullptr, "", Format::mm, false);
  EXPECT_EQ(dialog_["title"], "导出思维导图");
  EXPECT_EQ(dialog_["name"], "无题.mm");
}

TEST_F(ExportTest, OnlyAPathWithTheFormatsExtensionIsWritten) {
  // The extension is compared without regard to case, and the writer's spelling is kept. "mapsvg"
  // ends in the right letters but has no dot, so it still gets ".svg", while "map." counts as
  // having an extension, an empty one, and is refused.
  const struct {
    std::string_view name;
    std::string chosen;
    Format format;
    std::string expected;  // the path written, or the error text
  } cases[] = {
      {"capital letters", "MAP.SVG", Format::svg, "MAP.SVG"},
      {"no extension: the dialog layer adds it", "map", Format::opml, "map.opml"},
      {"another extension", "map.txt", Format::svg, "MAP_EXTENSION"},
      {"the format's name without its dot", "mapsvg", Format::svg, "mapsvg.svg"},
      {"an empty extension", "map.", Format::mm, "MAP_EXTENSION"},
  };
  for (const auto& c : cases) {
    auto done = run((base_ / c.chosen).string(), "map", c.format);
    if (c.expected == "MAP_EXTENSION") {
      EXPECT_EQ(done.ok() ? "written" : done.error(), c.expected) << c.name;
      EXPECT_FALSE(fs::exists(base_ / c.chosen)) << c.name;
    } else {
      ASSERT_TRUE(done.ok()) << c.name << ": " << done.error();
      EXPECT_TRUE(*done);
      EXPECT_EQ(contents(base_ / c.expected), "<svg>内容</svg>") << c.name;
    }
  }
}

TEST_F(ExportTest, AnExistingFileIsReplacedWholeAndOnlyARegularOne) {
  const fs::path target = base_ / "old.svg";
  // Much longer than the new content, so old bytes left behind the new ones would fail the
  // comparison.
  write(target, std::string(10000, 'x'));
  // Set outright, because the mode of a new file depends on the umask of whoever runs the tests.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(run(target.string(), "m", Format::svg).ok());
  EXPECT_EQ(contents(target), "<svg>内容</svg>");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a replaced file keeps its permissions";

  // The writer typed "old": the dialog asked about no file "old.svg", so the
  // export must not replace it.
  write(target, "the writer's own drawing");
  auto unasked = run((base_ / "old").string(), "m", Format::svg);
  ASSERT_FALSE(unasked.ok());
  EXPECT_TRUE(unasked.error().starts_with(files::kNameTaken)) << unasked.error();
  EXPECT_EQ(contents(target), "the writer's own drawing");

  fs::create_directories(base_ / "folder.svg");
  EXPECT_EQ(run((base_ / "folder.svg").string(), "m", Format::svg).error(), files::kNotRegular);
  // The link points to a regular file with the right extension, and the export must still refuse
  // it; the last check shows that the target kept its content.
  fs::create_symlink(target, base_ / "link.svg");
  EXPECT_EQ(run((base_ / "link.svg").string(), "m", Format::svg).error(), files::kNotRegular);
  EXPECT_EQ(contents(target), "the writer's own drawing");
}

}  // namespace
}  // namespace velloma::diagrams
