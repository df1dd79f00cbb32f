/*
 * Checks how a manuscript's text becomes a title, headings and counts, and how those summaries are
 * stored and reused. The first tests call the functions directly: scan, the two word counts,
 * paragraphs, and the JSON that to_json writes and read_summary reads back. The BookOutline tests
 * then run collect over files in a scratch folder, with a seam that counts the scans of each
 * manuscript. Those counts tell a cached summary from a computed one, so a test clears scanned_
 * before the call it wants to judge.
 */
#include "outline/outline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/sqlite.hpp"
#include "foreign_database.hpp"
#include "test_support.hpp"
#include "base/utf8.hpp"

namespace velloma::outline {
namespace {

namespace fs = std::filesystem;
using outline_store::Heading;
using test::ScratchDir;
using test::write;

struct ScanCase {
  std::string_view name;
  std::string text;
  std::string title;
  std::vector<Heading> headings;  // `from` and `line` as the scan counts them
};

// A heading is {from, line, level, title}. `from` leads to the start of the line, not to its mark:
// in the case with blank lines and marks first, the three lines before take 1 + 3 + 4 units, so
// the heading stands at 8 although its marks are indented by two. `line` starts at 1. Title and
// headings are found by separate rules: "### Deep" gives a title but no heading, and "# ##" gives
// the title "##" beside a heading with the placeholder name.
const ScanCase kScans[] = {
    {"empty", "", "", {}},
    {"a mark and a space", "# \n", "", {{0, 1, 1, "无题标题"}}},
    {"a mark alone", "#", "", {{0, 1, 1, "无题标题"}}},
    {"closing marks go", "## Title ##", "Title ##", {{0, 1, 2, "Title"}}},
    {"a mark in a word stays", "# C#", "C#", {{0, 1, 1, "C#"}}},
    {"closing marks only", "# ##", "##", {{0, 1, 1, "无题标题"}}},
    {"three marks: a title, no heading", "### Deep\n# Next", "Deep", {{9, 2, 1, "Next"}}},
    {"a mark against the text", "#Deep", "Deep", {}},
    {"four spaces", "    # Code\n", "Code", {}},
    {"a tab first", "\t# Code\n", "Code", {}},
    {"title after blank lines and marks only", "\n  \n###\n  ## 标题  \n",
     "标题", {{8, 4, 2, "标题"}}},
    {"a title is cut to 96 characters", std::string(100, 'w'), std::string(96, 'w'), {}},
    {"a fence line is the title and hides a heading", "```js\n# Not\n```\n# Yes",
     "```js", {{16, 4, 1, "Yes"}}},
    {"four backticks are not closed by three", "````\n```\n# Not\n", "````", {}},
    {"but by five", "````\n`````\n# Yes\n", "````", {{11, 3, 1, "Yes"}}},
    {"nor by four with more after them", "````\n```` x\n# Not\n", "````", {}},
    {"tildes do not close backticks", "```\n~~~\n# Not\n", "```", {}},
    {"a backtick in the info string opens nothing", "``` a`b\n# Yes\n", "``` a`b", {{8, 2, 1, "Yes"}}},
    {"but tildes may carry one", "~~~ a`b\n# Not\n", "~~~ a`b", {}},
    {"a fence indented four spaces opens nothing", "    ```\n# Yes\n", "```", {{8, 2, 1, "Yes"}}},
    {"an unclosed fence lasts to the end", "x\n~~~\n# Not\n## Not", "x", {}},
    {"a chapter after an ideographic space", "\u3000第十二章：风起\n", "第十二章：风起", {{0, 1, 2, "第十二章：风起"}}},
    {"a volume", "第三卷", "第三卷", {{0, 1, 1, "第三卷"}}},
    {"部 is a volume too", "第二部 远行\n", "第二部 远行", {{0, 1, 1, "第二部 远行"}}},
    {"so is 篇, after a first line", "序\n第三篇", "序", {{2, 2, 1, "第三篇"}}},
    {"a chapter in digits, blank after", "第3回 \n", "第3回", {{0, 1, 2, "第3回"}}},
    {"a separator is needed", "第一章开始\n第一章 开始", "第一章开始", {{6, 2, 2, "第一章 开始"}}},
    {"four spaces before a chapter", "    第一章", "第一章", {}},
    {"full-width digits and a dash", "第１２节—夜\n", "第１２节—夜", {{0, 1, 2, "第１２节—夜"}}},
    {"at most 82 characters after the separator", "第一章 " + std::string(82, 'a') + "\n第二章 " + std::string(83, 'a'),
     "第一章 " + std::string(82, 'a'), {{0, 1, 2, "第一章 " + std::string(82, 'a')}}},
    {"a chapter line holding U+2028", "第一章 风\u2028起\n", "第一章 风\u2028起",
     {{0, 1, 2, "第一章 风\u2028起"}}},
    {"a heading is no chapter", "# 第一章 x\n", "第一章 x", {{0, 1, 1, "第一章 x"}}},
    {"offsets count UTF-16 units", "𠀀\n# A\n", "𠀀", {{3, 2, 1, "A"}}},
};

TEST(Scan, FindsTitlesAndHeadings) {
  for (const auto& c : kScans) {
    const Summary s = scan(c.text);
    EXPECT_EQ(s.title, c.title) << c.name;
    EXPECT_EQ(s.headings, c.headings) << c.name;
    // `units` measures the whole text as `from` measures the way to a heading. In the last case 𠀀
    // takes 2 units, so the heading is at 3 and the text has 7.
    EXPECT_EQ(s.units, utf8::utf16_length(c.text)) << c.name;
  }
}

TEST(Scan, CountsWords) {
  struct Case {
    std::string_view text;
    std::uint64_t words;
  };
  // A Han letter such as 中 is a word of its own, while a run of other letters and digits is one
  // word: "abc def 中文 42x" gives abc, def, 中, 文 and 42x. A hyphen ends a run, so "café-au-lait"
  // gives three. 〇 is a number rather than a letter and adds no word after 42. Text inside a fence
  // counts too: 标, 题 and code make 3.
  const Case cases[] = {
      {"abc def 中文 42x", 5}, {"中文，好。", 3},       {"", 0},          {"# 标题\n```\ncode\n```", 3},
      {"42〇三", 2},           {"Ⅻ café-au-lait", 4}, {"ｆｕｌｌ１２", 1}, {"𠀀x", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.text).words, c.words) << c.text;
    EXPECT_EQ(count_words_by_pattern(c.text), c.words) << c.text;
  }
}

// Characters where the two counts could part: Han letters and numerals,
// Latin letters of every width, numbers of other scripts, marks, CJK
// punctuation, Cyrillic, Kana, emoji, white space of every kind.
const char32_t kMixed[] = {U'a', U'Z', U'0', U'9', U'中', U'〇', U'〡', U'𠀀', U'。', U'，', U'é', U'\u0301',
                           U'Ⅻ', U'ｆ', U'１', U'٣', U'½', U'Ж', U'カ', U'😀', U' ', U'\n', U'\u2028', U'\u3000',
                           U'_', U'-', U'ß', U'ǅ', U'ª', U'²', U'\u00A0', U'ﬁ'};

TEST(Scan, TheHandCountEqualsThePatternOnRandomText) {
  // The fixed seed and plain remainders give the same 300 texts on each run; the standard fixes
  // the sequence of mt19937 but not what its distributions make of it. Lengths run from 0 to 59,
  // so empty text can occur. The ASSERT ends the test at the first text on which the counts
  // differ.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) text += kMixed[random() % std::size(kMixed)];
    const std::string bytes = utf8::from_utf32(text);
    ASSERT_EQ(count_words(bytes), count_words_by_pattern(bytes)) << bytes;
  }
}

TEST(Paragraphs, ListTheNonBlankLinesStartingInTheRange) {
  const std::string long_line = std::string(40, 'a') + "中文好";  // 43 characters
  const std::string full_line = std::string(40, 'a') + "中文";   // 42 characters
  // Offsets count characters, not bytes: the long line starts at 16 and has 43 characters and a
  // newline, so the next one starts at 60, where bytes would give 66.
  const std::string text = "one\n\n  \n  two  \n" + long_line + "\n" + full_line + "\nlast";
  // Line starts: one 0, blank 4, blank 5, two 8, long 16, 42-character 60.
  struct Case {
    std::string_view name;
    std::uint64_t from, to;
    std::vector<Paragraph> expected;
  };
  // A line belongs to the range when from <= its start < to, wherever it ends. Trimming changes
  // the text but not the offset, so "  two  " is {8, "two"}. A line of more than 42 characters
  // keeps 42 and gets an ellipsis: the 43-character line loses 好, the 42-character line stays
  // whole.
  const Case cases[] = {
      {"empty range", 0, 0, {}},
      {"from after to", 9, 3, {}},
      {"everything", 0, 1000,
       {{0, "one"}, {8, "two"}, {16, std::string(40, 'a') + "中文…"}, {60, full_line}, {103, "last"}}},
      {"a line begun before from is left out", 1, 9, {{8, "two"}}},
      {"a line begun inside is whole", 8, 9, {{8, "two"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(paragraphs(text, c.from, c.to), c.expected) << c.name;
}

TEST(Summary, StoredFormReadsBackOnlyWhenWhole) {
  const Summary summary{12, 34, "题", {{0, 1, 1, "题"}, {5, 2, 2, "节"}}};
  auto written = json::compact(to_json(summary));
  ASSERT_TRUE(written.ok());
  // Compared as text, so the order of the keys and the lack of spaces are part of the stored form.
  EXPECT_EQ(*written,
            R"({"words":12,"units":34,"title":"题","headings":[{"from":0,"line":1,"level":1,"title":"题"},)"
            R"({"from":5,"line":2,"level":2,"title":"节"}]})");
  EXPECT_EQ(*read_summary(*written), summary);
  // Reading is looser than writing: keys may come in another order, and an unknown key is passed
  // over.
  EXPECT_EQ(*read_summary(R"({"headings":[],"extra":[1],"title":"","units":0,"words":0})"), Summary{});

  // A key that is missing, repeated or of the wrong type fails the whole read, as does anything
  // after the object. No half-filled Summary comes out, which is what lets collect treat such an
  // entry as absent and scan again.
  for (std::string_view broken : {
           R"({"words":0,"units":0,"title":""})",
           R"({"words":0,"words":0,"units":0,"title":"","headings":[]})",
           R"({"words":"0","units":0,"title":"","headings":[]})",
           R"({"words":0,"units":0,"title":"","headings":[]} x)",
           R"({"words":0,"units":0,"title":"","headings":[{"from":0,"line":1,"level":1}]})",
           R"([0,0,"",[]])",
       }) {
    EXPECT_FALSE(read_summary(broken).ok()) << broken;
  }
}

class BookOutline : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seam outlives the fixture, but its callback captures `this`, and gtest makes a new
    // fixture for each test. So the callback is assigned anew here, and TearDown must unset the
    // seam, or a later scan would count into a destroyed map.
    static Seam seam;
    seam.scanned = [this](const library::Item& item) { ++scanned_[item.rel]; };
    set_seam(&seam);
  }
  void TearDown() override { set_seam(nullptr); }

  // Keeps the order of the arguments; the tests rely on it when they index the result of collect.
  std::vector<search::Manuscript> put(std::initializer_list<std::pair<std::string, std::string>> files) {
    std::vector<search::Manuscript> out;
    for (const auto& [rel, text] : files) {
      write(root_ / rel, text);
      out.push_back({library::Item{"managed", rel}, root_ / rel});
    }
    return out;
  }

  ScratchDir scratch_{"outline"};
  fs::path root_ = scratch_ / "root";
  fs::path cache_ = scratch_ / "cache";
  std::map<std::string, int> scanned_;
};

TEST_F(BookOutline, ASecondCallComputesOnlyWhatChanged) {
  auto list = put({{"a.md", "\xEF\xBB\xBF# 甲\r\n正文"}, {"b.md", "第一章 乙\n"}, {"c.md", ""}});
  auto first = collect(list, cache_);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->size(), 3u);
  // The revision is the digest of the file's own bytes, while the summary counts the decoded text.
  // There the byte order mark is gone and CRLF is one unit, so the units are 3 + 1 + 2 = 6.
  EXPECT_EQ((*first)[0], (OutlineFile{list[0].item, files::digest(test::contents(list[0].path)),
                                      Summary{3, 6, "甲", {{0, 1, 1, "甲"}}}}));
  EXPECT_EQ((*first)[2].summary, Summary{}) << "an empty manuscript";
  EXPECT_EQ(scanned_, (std::map<std::string, int>{{"a.md", 1}, {"b.md", 1}, {"c.md", 1}}));

  scanned_.clear();
  EXPECT_EQ(*collect(list, cache_), *first);
  EXPECT_TRUE(scanned_.empty()) << "every summary comes from the cache";

  // The path stays the same and only the content differs, so a cache that looked at the path alone
  // would return the old summary here.
  write(list[1].path, "第二章 丙\n");
  auto changed = collect(list, cache_);
  EXPECT_EQ(scanned_, (std::map<std::string, int>{{"b.md", 1}}));
  EXPECT_EQ((*changed)[1].revision, files::digest("第二章 丙\n"));
  EXPECT_EQ((*changed)[1].summary.headings[0].title, "第二章 丙");

  scanned_.clear();
  fs::remove(cache_ / "index.sqlite");
  EXPECT_EQ(*collect(list, cache_), *changed) << "the cache changes nothing but speed";
  EXPECT_EQ(scanned_.size(), 3u);
}

TEST_F(BookOutline, ADamagedCacheIsEmptiedAndFilledAgain) {
  auto list = put({{"a.md", "# 甲\n"}, {"b.md", "# 乙\n"}, {"c.md", "# 丙\n"}});
  ASSERT_TRUE(collect(list, cache_).ok());
  // Damage only the outline's table: the rest of the file reads.
  test::damage_storage_of(cache_ / "index.sqlite", "book_outline_v12", 1);
  auto first = collect(list, cache_);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)[1].summary.title, "乙");

  // Equal results would also come from a cache that is never used again. The empty count is what
  // proves that the call before wrote its summaries back.
  scanned_.clear();
  EXPECT_EQ(*collect(list, cache_), *first);
  EXPECT_TRUE(scanned_.empty()) << "the summaries are cached again";

  write(list[0].path, "# 丁\n");
  EXPECT_EQ((*collect(list, cache_))[0].summary.title, "丁");
  EXPECT_EQ(scanned_, (std::map<std::string, int>{{"a.md", 1}})) << "only the edited one is computed";
}

TEST_F(BookOutline, ABrokenCacheOnlyCostsTheComputation) {
  auto list = put({{"a.md", "# 甲\n"}});
  const Summary expected{1, 4, "甲", {{0, 1, 1, "甲"}}};
  write(scratch_ / "file", "");
  // The folder would have to lie below a plain file, so it cannot be created, and collect has to
  // manage without a cache.
  auto no_folder = collect(list, scratch_ / "file" / "cache");
  ASSERT_TRUE(no_folder.ok()) << no_folder.error();
  EXPECT_EQ((*no_folder)[0].summary, expected);

  ASSERT_TRUE(collect(list, cache_).ok());
  {
    auto db = sqlite::Database::open(cache_ / "index.sqlite");
    // This is valid JSON without most of the keys: the database reads without error, and
    // read_summary is what turns the entry down. The block around it destroys the connection
    // before collect runs again.
    ASSERT_TRUE(db->exec("UPDATE book_outline_v12 SET summary='{\"words\":1}'").ok());
  }
  scanned_.clear();
  EXPECT_EQ((*collect(list, cache_))[0].summary, expected);
  EXPECT_EQ(scanned_.size(), 1u) << "an unreadable entry is computed again";

  // Unlike a broken cache, a missing manuscript fails the call: a.md could still be read, yet the
  // result is an error and not a list with one entry.
  list.push_back({library::Item{"managed", "gone.md"}, root_ / "gone.md"});
  EXPECT_EQ(collect(list, cache_).error(), files::error(ENOENT)) << "no partial outline";
}

}  // namespace
}  // namespace velloma::outline
