/*
 * Checks how styled text is broken into rows and the rows into pages. `lay` runs
 * `Document::styled` with a cancel flag that stays false, and the tests then read rows by page,
 * along with each page's source offset from `starts` and the running height from `flow`. Expected
 * sizes come from the default geometry, so the tests follow a change in its figures. Rows refer
 * back to their document, which is why `Laid` keeps the two together. The last tests cover failure
 * and cancellation, where no document is returned.
 */
#include "typeset/word_document.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace velloma::word_layout {
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// `Fragment` and outside the unnamed one below. Otherwise failures would not print readable
// fragments.
void PrintTo(const Fragment& f, std::ostream* out) {
  *out << "{" << f.start << ", " << f.end << ", source " << f.source << (f.bold ? ", bold" : "")
       << (f.italic ? ", italic" : "");
  if (f.size) *out << ", size " << *f.size;
  *out << "}";
}

namespace {

using typography::Band;
using typography::Key;
using typography::Styles;

const Geometry kA4 = WordStyle{}.geometry();
// The bottom edge a row may reach on a default page.
const double kBottom = kA4.height - kA4.margin_y;

// A failed layout is recorded as a test failure and replaced by an empty document, so the caller
// never dereferences an error. `EXPECT_TRUE` is needed because the fatal form cannot be used in a
// function that returns a value.
Document lay(std::string text, const Styles& bands = {}, bool title_line = false, const WordStyle& style = {}) {
  const std::atomic<bool> never{false};
  auto laid = Document::styled(std::move(text), style, bands, title_line, never);
  EXPECT_TRUE(laid.ok()) << laid.error();
  return laid.ok() ? std::move(*laid) : Document();
}

// The band is half open: from 2 to 4 covers the third and fourth characters and leaves the fifth
// alone.
Styles one_band(Key key, std::uint64_t from, std::uint64_t to, double value) {
  Styles styles;
  styles.lists[key] = {Band{from, to, value}};
  return styles;
}

std::vector<PageLine> all_rows(const Document& doc) {
  std::vector<PageLine> rows;
  for (std::size_t p = 0; p < doc.pages(); ++p) {
    for (const PageLine& row : doc.page(p)) rows.push_back(row);
  }
  return rows;
}

// A layout and its rows, which borrow from it: made in place, never moved.
struct Laid {
  explicit Laid(std::string text, const Styles& bands = {}, bool title_line = false, const WordStyle& style = {})
      : doc(lay(std::move(text), bands, title_line, style)), rows(all_rows(doc)) {}
  // The rows of a copy would still refer to the first object's document. Deleting the copy also
  // keeps the compiler from supplying a move.
  Laid(const Laid&) = delete;
  Laid& operator=(const Laid&) = delete;

  // Must stay declared before `rows`: members are initialised in this order, and `all_rows` reads
  // `doc`.
  const Document doc;
  const std::vector<PageLine> rows;
};

// Snaps the height to a whole twip, 15 to the pixel, as the layout does. A size of 19.333 with
// leading 3.5 gives 67.667 px, which is 1015 twips.
double row_height(double size, double leading) { return twips(size * leading) / 15.0; }

TEST(Layout, EmptyTextIsOneEmptyRowOnOnePage) {
  const Document doc = lay("");
  ASSERT_EQ(doc.pages(), 1u);
  const auto rows = doc.page(0);
  ASSERT_EQ(rows.size(), 1u);
  const PageLine& row = rows[0];
  EXPECT_EQ(row.text, "");
  EXPECT_EQ(row.level, 0u);
  EXPECT_TRUE(row.first);
  EXPECT_TRUE(row.last);
  EXPECT_FALSE(row.rule);
  EXPECT_EQ(row.from, 0u);
  EXPECT_EQ(row.top, kA4.margin_y);
  EXPECT_EQ(row.layout.height, kA4.heights[0]);
  EXPECT_TRUE(row.runs.empty());
  EXPECT_EQ(doc.page_starts(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(doc.flow(), (std::vector<double>{0, kA4.heights[0]}));
  EXPECT_EQ(doc.geometry(), kA4);
}

struct Row {
  std::string_view text;
  std::uint64_t from;
  unsigned level;
  bool rule;
};

struct RowCase {
  std::string_view name, text;
  std::vector<Row> rows;
};

// `from` is the source offset of the first visible character, past any marks. In the fence case
// the last line starts at 16, and its "# " moves `z` to 18. A rule has no visible text, so its
// offset is that of its line, as with 2 and 8.
const RowCase kRows[] = {
    {"a final LF gives an empty paragraph", "abc\n", {{"abc", 0, 0, false}, {"", 4, 0, false}}},
    {"an LF alone is two empty rows", "\n", {{"", 0, 0, false}, {"", 1, 0, false}}},
    {"heading marks are left out", "## Part", {{"Part", 3, 2, false}}},
    {"rules are empty", "a\n- - -\n***", {{"a", 0, 0, false}, {"", 2, 0, true}, {"", 8, 0, true}}},
    {"verbatim lines keep their marks", "    *a* _b_", {{"    *a* _b_", 0, 0, false}}},
    {"code fences are verbatim",
     "```\n# x *y*\n```\n# z",
     {{"```", 0, 0, false}, {"# x *y*", 4, 0, false}, {"```", 12, 0, false}, {"z", 18, 1, false}}},
    {"emphasis marks are left out", "**中文** _x_", {{"中文 x", 2, 0, false}}},
};

TEST(Layout, RowsCarryVisibleTextSourceOffsetsAndLevels) {
  for (const auto& c : kRows) {
    const Laid laid(std::string(c.text));
  const auto& rows = laid.rows;
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].text, c.rows[i].text) << c.name << " row " << i;
      EXPECT_EQ(rows[i].from, c.rows[i].from) << c.name << " row " << i;
      EXPECT_EQ(rows[i].level, c.rows[i].level) << c.name << " row " << i;
      EXPECT_EQ(rows[i].rule, c.rows[i].rule) << c.name << " row " << i;
      EXPECT_TRUE(rows[i].first && rows[i].last) << c.name << " row " << i;
    }
  }
}

TEST(Layout, AHeadingRowIsAsTallAsItsLevel) {
  const Laid laid("## Part\nbody");
  const auto& rows = laid.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].layout.height, row_height(kA4.sizes[2], 1.85));
  EXPECT_EQ(rows[0].layout.height, kA4.heights[2]);
  EXPECT_EQ(rows[1].top, kA4.margin_y + kA4.heights[2]);
  EXPECT_EQ(rows[0].layout.indent, 0);
}

// The flag outranks the block type: the first "---" becomes title text at level 7, while the
// second is still a rule. The title takes no indent even though the style sets one, and the body
// row does. The title's size is also what the extra space below it is measured in.
TEST(Layout, TheTitleLineIsTheFirstParagraphWhateverItsBlock) {
  WordStyle style;
  style.indent = 2;
  style.gap = 6;
  const Geometry g = style.geometry();
  const Laid laid("---\n---\n# Title\nbody", {}, true, style);
  const auto& rows = laid.rows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].level, 7u);
  EXPECT_EQ(rows[0].text, "---");
  EXPECT_FALSE(rows[0].rule);
  EXPECT_EQ(rows[0].layout.height, g.heights[7]);
  EXPECT_EQ(rows[0].layout.indent, 0);
  // The title line stands apart from what follows by 0.6 of its size.
  EXPECT_DOUBLE_EQ(rows[1].top, g.margin_y + g.heights[7] + g.gap + 0.6 * g.sizes[7]);
  EXPECT_TRUE(rows[1].rule);
  EXPECT_EQ(rows[1].text, "");
  EXPECT_EQ(rows[2].level, 1u);
  EXPECT_EQ(rows[3].layout.indent, g.indent);
  EXPECT_EQ(g.indent, twips(2 * g.sizes[0]) / 15.0);

  // The flag keeps a heading's content but not its level.
  const Laid titled("# Title", {}, true);
  EXPECT_EQ(titled.rows[0].text, "Title");
  EXPECT_EQ(titled.rows[0].from, 2u);
  EXPECT_EQ(titled.rows[0].level, 7u);
  EXPECT_EQ(Laid("# Title").rows[0].level, 1u);
}

// Rows and geometry part ways once the leading is out of range: here the row is 67.67 px tall
// while `heights[0]` stops at 2.8 times the size, 54.13 px. Row positions must therefore come from
// the rows themselves.
TEST(Layout, LeadingAsSentSetsTheRowsWhileTheGeometryClampsIt) {
  WordStyle style;
  style.leading = 3.5;
  const Laid laid("a", {}, false, style);
  const auto& rows = laid.rows;
  EXPECT_EQ(rows[0].layout.height, row_height(kA4.sizes[0], 3.5));
  EXPECT_EQ(style.geometry().heights[0], row_height(kA4.sizes[0], 2.8));
}

// A fragment's `start` and `end` count visible text within its row, while `source` counts from the
// start of the whole text. The `b` is visible character 2 but source offset 6, after "x", the LF,
// "a " and two asterisks. A row without styling carries no fragments.
TEST(Layout, EmphasisMakesFragmentsWithSourceOffsets) {
  const std::uint64_t s = 2;  // where the paragraph starts
  const Laid laid("x\na **b** c");
  const auto& rows = laid.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].runs.empty());
  EXPECT_EQ(rows[1].text, "a b c");
  const std::vector<Fragment> expected = {
      {std::nullopt, 0, 2, s, false, false},
      {std::nullopt, 2, 3, s + 4, true, false},
      {std::nullopt, 3, 5, s + 7, false, false},
  };
  EXPECT_EQ(std::vector<Fragment>(rows[1].runs.begin(), rows[1].runs.end()), expected);
}

// One larger fragment raises the whole row, since the tallest size sets its height. Fragments
// outside the band have no size of their own, and the next paragraph is untouched.
TEST(Layout, ASizeBandMakesItsRowsTallerAndSizesItsFragments) {
  const Laid laid("一二三四五六\n七", one_band(Key::size, 2, 4, 30));
  const auto& rows = laid.rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].layout.height, row_height(30, 1.85));
  const std::vector<Fragment> expected = {
      {std::nullopt, 0, 2, 0, false, false},
      {30.0, 2, 4, 2, false, false},
      {std::nullopt, 4, 6, 4, false, false},
  };
  EXPECT_EQ(std::vector<Fragment>(rows[0].runs.begin(), rows[0].runs.end()), expected);
  EXPECT_EQ(rows[1].layout.height, kA4.heights[0]);
  EXPECT_TRUE(rows[1].runs.empty());
}

TEST(Layout, FragmentsAreCutAtRowEnds) {
  // One bold stretch across the break between the first two rows.
  std::string ideographs;
  for (int i = 0; i < 60; ++i) ideographs += "汉";
  const Laid laid("**" + ideographs + "**");
  const auto& rows = laid.rows;
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].runs.size(), 1u);
  ASSERT_EQ(rows[1].runs.size(), 1u);
  // The break position is taken from the laid row rather than written down, so the test does not
  // depend on how many ideographs fit. Visible offsets restart at 0 in the second row, while
  // source offsets run on from the 2 opening asterisks.
  const std::uint64_t first_row = utf8::utf16_length(rows[0].text);
  EXPECT_EQ(rows[0].runs[0], (Fragment{std::nullopt, 0, first_row, 2, true, false}));
  EXPECT_EQ(rows[1].runs[0], (Fragment{std::nullopt, 0, 60 - first_row, 2 + first_row, true, false}));
  EXPECT_EQ(rows[1].from, 2 + first_row);
  EXPECT_TRUE(rows[0].first && !rows[0].last && !rows[1].first && rows[1].last);
}

struct BandCase {
  std::string_view name;
  Key key;
  double value;
  std::optional<Alignment> align;
  double margin;
};

// The value of an align band is the enumerator's number, and one out of range falls back to left.
// A column of 1040 is wider than the paper, so the margin stops at 32. A column of 400 leaves
// 393.73 px, split into 196.87 on each side.
const BandCase kParagraphBands[] = {
    {"justify", Key::align, 3, Alignment::justify, kA4.margin_x},
    {"an edited manifest's align 7 is left", Key::align, 7, Alignment::left, kA4.margin_x},
    {"a wide column keeps 32 px a side", Key::width, 1040, std::nullopt, 32},
    {"a narrow column is centred", Key::width, 400, std::nullopt, (kA4.width - 400) / 2},
};

TEST(Layout, ParagraphBandsSetAlignmentAndColumn) {
  for (const auto& c : kParagraphBands) {
    // The band covers only the first paragraph's LF: it still sets it.
    const Laid laid("ab\ncd", one_band(c.key, 2, 3, c.value));
  const auto& rows = laid.rows;
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[0].layout.align, c.align) << c.name;
    EXPECT_DOUBLE_EQ(rows[0].layout.margin, c.margin) << c.name;
    EXPECT_EQ(rows[1].layout.align, std::nullopt) << c.name;
    EXPECT_DOUBLE_EQ(rows[1].layout.margin, kA4.margin_x) << c.name;
  }
}

// The same band gives 1.5 x 22.667 = 34 px on the heading and 1.5 x 19.333 = 29 px on the body
// row.
TEST(Layout, IndentBandsCountInTheLevelsSize) {
  const Laid laid("## a\nb", one_band(Key::indent, 0, 10, 1.5));
  const auto& rows = laid.rows;
  EXPECT_EQ(rows[0].layout.indent, 1.5 * kA4.sizes[2]);
  EXPECT_EQ(rows[1].layout.indent, 1.5 * kA4.sizes[0]);
}

// Two empty rows, the first followed by a gap that brings the second's
// bottom to the last usable position plus `over`.
Document two_rows_over_the_bottom(double over) {
  // Solves margin + row + gap + row = bottom + `over` for the gap. On the default page that is
  // 1058.53 - 64 - 71.6, or 922.93 px, plus `over`. The band covers the first LF only, so the gap
  // belongs to the first paragraph.
  const double gap = kBottom - kA4.margin_y - 2 * kA4.heights[0] + over;
  return lay("\n", one_band(Key::gap, 0, 1, gap));
}

TEST(Pagination, ARowThatOvershootsByAtMostAThousandthStays) {
  for (const double over : {-1.0, 0.0, 0.0005, 0.0009}) {
    const Document doc = two_rows_over_the_bottom(over);
    EXPECT_EQ(doc.pages(), 1u) << over;
  }
  for (const double over : {0.0011, 0.002, 10.0}) {
    const Document doc = two_rows_over_the_bottom(over);
    ASSERT_EQ(doc.pages(), 2u) << over;
    EXPECT_EQ(doc.page(1)[0].top, kA4.margin_y) << over;
    EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 1})) << over;
    // The flow is the running height without page margins. It still includes the gap after the
    // first row, although the second row moved to the top of a new page, and it ends with one
    // entry more than there are pages.
    const double first_flow = kA4.heights[0] + (kBottom - kA4.margin_y - 2 * kA4.heights[0] + over);
    EXPECT_EQ(doc.flow(), (std::vector<double>{0, first_flow, first_flow + kA4.heights[0]})) << over;
  }
}

// The row is 60 x 19.33 = 1160 px tall on a page with 994.53 usable. It must neither loop onto
// ever new pages nor leave an empty one, so a page break is made only when the current page
// already has a row.
TEST(Pagination, AnOversizedRowStandsAloneOnItsPage) {
  // Leading 60 makes the middle row taller than the whole usable page.
  const Document doc = lay("a\nb\nc", one_band(Key::leading, 2, 4, 60));
  ASSERT_EQ(doc.pages(), 3u);
  EXPECT_EQ(doc.page_starts(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(doc.starts(), (std::vector<std::uint64_t>{0, 2, 4}));
  EXPECT_GT(doc.page(1)[0].layout.height, kBottom - kA4.margin_y);
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(doc.page(p)[0].top, kA4.margin_y);

  // First in the text, it stays on the first page.
  const Document first = lay("b", one_band(Key::leading, 0, 1, 60));
  EXPECT_EQ(first.pages(), 1u);
}

// Empty rows fill a default page to this many.
constexpr int kRowsPerPage = 27;

// 27 empty rows of 35.8 px take 966.6 of the 994.53 usable, so the next row cannot fit. The
// heading paragraph begins at offset 27, after as many LFs, but its visible text begins at 30. The
// page start must be the former, or the text between pages would lose the "## ".
TEST(Pagination, APageThatBeginsWithAHeadingStartsAtItsMarks) {
  const std::string lines(kRowsPerPage, '\n');
  const Document doc = lay(lines + "## Head");
  ASSERT_EQ(doc.pages(), 2u);
  EXPECT_EQ(doc.starts()[1], static_cast<std::uint64_t>(kRowsPerPage));
  const auto rows = doc.page(1);
  EXPECT_EQ(rows[0].text, "Head");
  EXPECT_EQ(rows[0].from, kRowsPerPage + 3u);
}

// 26 empty rows leave space for just one row of the paragraph, and the rest goes to the second
// page. With no marks to include there, the page start equals the offset of its first row.
TEST(Pagination, APageThatBeginsInsideAParagraphStartsAtItsRow) {
  std::string ideographs;
  for (int i = 0; i < 100; ++i) ideographs += "汉";
  const std::uint64_t start = kRowsPerPage - 1;
  const Document doc = lay(std::string(start, '\n') + ideographs);
  ASSERT_EQ(doc.pages(), 2u);
  const auto rows = doc.page(1);
  EXPECT_FALSE(rows[0].first);
  EXPECT_EQ(doc.starts()[1], rows[0].from);
  EXPECT_EQ(rows[0].from, start + utf8::utf16_length(doc.page(0).back().text));
}

// A manuscript of every kind of line, long enough for many pages.
std::string random_manuscript(std::mt19937& random, int paragraphs) {
  static const std::vector<std::string_view> kLines = {
      "",       "# 第一章",        "## Part *one*", "---",  "    code *x*", "```", "短句。",
      "**粗体**与*斜体*和 plain words", "\U0001F469\u200D\U0001F469\u200D\U0001F467 family", "###### six"};
  std::uniform_int_distribution<std::size_t> pick(0, kLines.size() - 1);
  std::uniform_int_distribution<int> length(0, 300);
  std::string text;
  for (int i = 0; i < paragraphs; ++i) {
    if (i > 0) text += '\n';
    // Four of the ten indices (0, 3, 6, 9) are divisible by 3, so about two paragraphs in five are
    // long runs that wrap over several rows. The others draw again for one of the fixed lines.
    if (pick(random) % 3 == 0) {
      for (int k = length(random); k > 0; --k) text += k % 17 == 0 ? "，" : (k % 29 == 0 ? " word " : "汉");
    } else {
      text += kLines[pick(random)];
    }
  }
  return text;
}

TEST(Pagination, InvariantsHoldOverALongManuscript) {
  std::mt19937 random(6112);
  const std::string text = random_manuscript(random, 600);
  Styles bands = one_band(Key::gap, 100, 2000, 20);
  bands.lists[Key::size] = {Band{50, 900, 28}, Band{3000, 3100, 16}};
  const Document doc = lay(text, bands, true);

  ASSERT_GT(doc.pages(), 5u);
  EXPECT_EQ(doc.flow().size(), doc.pages() + 1);
  EXPECT_EQ(doc.starts().size(), doc.pages());
  EXPECT_EQ(doc.page_starts()[0], 0u);
  std::string visible;
  double flow = 0;
  std::uint64_t from = 0;
  for (std::size_t p = 0; p < doc.pages(); ++p) {
    const auto rows = doc.page(p);
    ASSERT_FALSE(rows.empty()) << "page " << p;
    if (p > 0) {
      EXPECT_GT(doc.page_starts()[p], doc.page_starts()[p - 1]);
    }
    EXPECT_EQ(rows[0].top, kA4.margin_y) << "page " << p;
    EXPECT_GE(doc.flow()[p], flow) << "page " << p;
    flow = doc.flow()[p];
    // A page that opens a paragraph may start before its first visible character, because of
    // heading or emphasis marks. One that continues a paragraph must start exactly at its row.
    if (rows[0].first) {
      EXPECT_LE(doc.starts()[p], rows[0].from) << "page " << p;  // before any heading marks
    } else {
      EXPECT_EQ(doc.starts()[p], rows[0].from) << "page " << p;
    }
    for (const PageLine& row : rows) {
      // Rows that share a page fit on it; only a lone row may pass the bottom.
      if (rows.size() > 1) {
        EXPECT_LE(row.top + row.layout.height, kBottom + 0.001) << "page " << p;
      }
      EXPECT_GE(row.from, from);
      from = row.from;
      for (const Fragment& f : row.runs) {
        EXPECT_LT(f.start, f.end);
        EXPECT_LE(f.end, utf8::utf16_length(row.text));
      }
      visible += row.text;
    }
  }
  EXPECT_GE(doc.flow().back(), flow);
  // Rows joined in page order must give back the whole visible text, which shows that no row was
  // lost or repeated at a page break.
  EXPECT_EQ(visible, doc.text());
  // Asking for the page after the last gives an empty list rather than a failure.
  EXPECT_TRUE(doc.page(doc.pages()).empty());
}

// The byte 0xFF cannot occur in UTF-8. One bad line fails the whole layout, even though the line
// before it is fine.
TEST(Layout, ALineThatCannotBeBrokenFailsTheLayout) {
  const std::atomic<bool> never{false};
  const auto laid = Document::styled("fine\n\xFF", WordStyle{}, {}, false, never);
  ASSERT_FALSE(laid.ok());
  EXPECT_EQ(laid.error(), "WORD_LINE_BREAK");
}

// The callback counts its calls and cancels at a chosen one, so the final count shows that the
// layout stopped there. The empty second paragraph is counted too. The last run would cancel at a
// fifth call, and its success proves that there is none after the last paragraph.
TEST(Cancellation, TheCheckRunsOnceBeforeEachParagraph) {
  const std::string text = "one\n\ntwo\nthree";  // four paragraphs
  for (int cancel_at = 1; cancel_at <= 4; ++cancel_at) {
    int asked = 0;
    const auto laid = Document::styled(text, WordStyle{}, {}, false, [&] { return ++asked == cancel_at; });
    ASSERT_FALSE(laid.ok()) << cancel_at;
    EXPECT_EQ(laid.error(), "PREVIEW_CANCELLED") << cancel_at;
    EXPECT_EQ(asked, cancel_at);
  }
  int asked = 0;
  EXPECT_TRUE(Document::styled(text, WordStyle{}, {}, false, [&] { return ++asked > 4; }).ok());
  EXPECT_EQ(asked, 4);
}

// Even empty text has one paragraph, so the flag is looked at once and the layout is cancelled.
TEST(Cancellation, ASetFlagStopsTheLayout) {
  const std::atomic<bool> set{true};
  const auto laid = Document::styled("", WordStyle{}, {}, false, set);
  ASSERT_FALSE(laid.ok());
  EXPECT_EQ(laid.error(), "PREVIEW_CANCELLED");
}

}  // namespace
}  // namespace velloma::word_layout
