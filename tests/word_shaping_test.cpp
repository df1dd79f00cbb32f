// The shaper with the real faces of the project's fontconfig file.
#include "typeset/word_shaping.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "test_support.hpp"
#include "velm_fonts.hpp"

namespace velloma::word_layout::shaping {
namespace {

// The default page style's body size and column.
constexpr double kBody = 19.333333333333332;
// At the body size this holds 720 / 19.33 = 37.2 ideographs, so a full row has 37; several
// expected values below rest on that.
constexpr double kColumn = 720;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives the exclusive end of each row, counted in UTF-16 units and not in bytes of the UTF-8 text.
// A failure is recorded without stopping the test, so callers that index the result check its size
// first where it matters.
std::vector<std::size_t> rows_of(const Font& font, std::string_view text, double width, double indent = 0,
                                 std::vector<Run> runs = {}) {
  std::vector<std::size_t> ends;
  auto broken = font.breaks(text, runs, width, indent, ends);
  EXPECT_TRUE(broken.ok()) << broken.error();
  return ends;
}

// Row ends index UTF-16 units, so a test that looks up the character at an end needs the text in
// this form: "。" is three bytes but one unit.
std::u16string utf16(std::string_view text) {
  const auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(units.getBuffer(), static_cast<std::size_t>(units.length()));
}

TEST(FontBreaks, AHundredIdeographsFillRowsOfEqualWidth) {
  const Font font(false, kBody);
  const auto ends = rows_of(font, repeat("汉", 100), kColumn);
  // Ideographs are one em wide: as many whole ones as the column holds.
  const auto per_row = static_cast<std::size_t>(std::floor(kColumn / kBody));
  // Two full rows of 37 end at 37 and 74, and the remaining 26 ideographs end at 100.
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0], per_row);
  EXPECT_EQ(ends[1], 2 * per_row);
  EXPECT_EQ(ends[2], 100u);
}

TEST(FontBreaks, AFullStopNeverStartsARow) {
  const Font font(false, kBody);
  // The range straddles the 37 ideographs of a full row. With exactly 37 before it, the stop would
  // open the second row if rows were cut by width alone.
  for (int before = 30; before <= 45; ++before) {
    const std::string text = repeat("汉", before) + "。" + repeat("汉", 60);
    const std::u16string units = utf16(text);
    for (const std::size_t end : rows_of(font, text, kColumn)) {
      // The last end equals the length of the text and has no unit to look at.
      if (end < units.size()) {
        EXPECT_NE(units[end], u'。') << before << " ideographs before it";
      }
    }
  }
}

TEST(FontBreaks, TheFirstLineIndentShortensOnlyTheFirstRow) {
  const Font font(false, kBody);
  const auto ends = rows_of(font, repeat("汉", 100), kColumn, 2 * kBody);
  ASSERT_GE(ends.size(), 2u);
  // The indent takes 38.67 of the 720, and the 681.33 left hold 35 ideographs; the next row has
  // the full 37 again.
  EXPECT_EQ(ends[0], 35u);
  EXPECT_EQ(ends[1] - ends[0], 37u);
}

struct GraphemeCase {
  std::string_view name, text;
  std::size_t first_row;  // UTF-16 units of the first grapheme
};

// Lengths are in UTF-16 units: the family is three surrogate pairs and two joiners, 3 * 2 + 2 = 8,
// and the flag is two pairs, 4.
const GraphemeCase kGraphemes[] = {
    {"family joined by ZWJ", "\U0001F469\u200D\U0001F469\u200D\U0001F467汉字", 8},
    {"flag", "\U0001F1E8\U0001F1F3汉字", 4},
    {"ideograph", "汉字汉字", 1},
    {"letter with a combining accent", "e\u0301te", 2},
    {"a word is cut", "word word", 1},
};

TEST(FontBreaks, AnIndentAsWideAsTheColumnLeavesOneGraphemeOnTheRow) {
  const Font font(false, kBody);
  for (const auto& c : kGraphemes) {
    // The indent leaves no room at all, yet the row must take one whole grapheme, or breaking
    // would never advance.
    const auto ends = rows_of(font, c.text, kColumn, kColumn);
    ASSERT_FALSE(ends.empty()) << c.name;
    EXPECT_EQ(ends[0], c.first_row) << c.name;
    EXPECT_EQ(ends.back(), utf16(c.text).size()) << c.name;
  }
}

TEST(FontBreaks, TrailingSpacesHangAndStayInTheRow) {
  const Font font(false, kBody);
  // Far more spaces than the column holds: they all stay behind the word.
  const std::string spaces = "word" + std::string(200, ' ') + "next";
  // The first row is 4 letters and 200 spaces, 204 units, although the column is only 100 wide;
  // "next" then ends at 208.
  EXPECT_EQ(rows_of(font, spaces, 100), (std::vector<std::size_t>{204, 208}));

  const std::string text = repeat("alpha  beta   gamma delta    ", 12);
  const auto ends = rows_of(font, text, 300);
  ASSERT_GE(ends.size(), 3u);
  // The text is ASCII, so unit offsets index its bytes directly. Each row but the last must end
  // behind a space with a letter next, which shows that no run of spaces is split between rows.
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    EXPECT_EQ(text[ends[i] - 1], ' ') << "row " << i;
    EXPECT_NE(text[ends[i]], ' ') << "row " << i + 1;
  }
}

TEST(FontBreaks, ALineSeparatorEndsTheRow) {
  const Font font(false, kBody);
  // The separator is unit 2 and belongs to the row it ends, so that row ends at 3.
  EXPECT_EQ(rows_of(font, "ab\u2028cd", kColumn), (std::vector<std::size_t>{3, 5}));
}

TEST(FontBreaks, TextThatFitsIsOneRow) {
  const Font font(true, kBody);
  EXPECT_EQ(rows_of(font, "短句 short", kColumn), (std::vector<std::size_t>{8}));
}

struct FailureCase {
  std::string_view name, text;
};

// The empty text is valid but has no row to end; the others are malformed UTF-8. ED A0 80 would
// decode to the lone surrogate U+D800, and C0 AF spells "/" in two bytes.
const FailureCase kFailures[] = {
    {"empty", ""},
    {"stray continuation byte", "ab\x80"},
    {"surrogate encoded in UTF-8", "a\xED\xA0\x80z"},
    {"truncated character", "汉\xE6\xB1"},
    {"overlong form", "\xC0\xAF"},
};

TEST(FontBreaks, TextThatCannotBeBrokenFails) {
  const Font font(false, kBody);
  for (const auto& c : kFailures) {
    std::vector<std::size_t> ends;
    // Called directly, since rows_of would report the expected error as a test failure.
    const auto broken = font.breaks(c.text, {}, kColumn, 0, ends);
    ASSERT_FALSE(broken.ok()) << c.name;
    EXPECT_EQ(broken.error(), "WORD_LINE_BREAK") << c.name;
  }
  // A font that could not be made breaks nothing, but stays harmless.
  const Font none(false, 0);
  std::vector<std::size_t> ends;
  EXPECT_EQ(none.breaks("text", {}, kColumn, 0, ends).error(), "WORD_LINE_BREAK");
}

// A run lists its first unit, its length, bold, italic and size; size 0 keeps the font's own.
TEST(FontBreaks, RunsSetTheirStretchesInTheirOwnFace) {
  const Font font(false, kBody);
  const std::string ideographs = repeat("汉", 100);
  const std::string latin = repeat("m ", 100);
  const auto latin_units = static_cast<std::uint64_t>(latin.size());

  // A larger size over everything: fewer ideographs per row.
  EXPECT_EQ(rows_of(font, ideographs, kColumn, 0, {{0, 100, 0, 0, 30}})[0], 24u);
  // Over part of a row only: that row holds fewer.
  EXPECT_LT(rows_of(font, ideographs, kColumn, 0, {{10, 5, 0, 0, 40}})[0], 37u);
  // Bold Latin is wider.
  EXPECT_LT(rows_of(font, latin, kColumn, 0, {{0, latin_units, 1, 0, 0}})[0], rows_of(font, latin, kColumn)[0]);
  // No italic face: italic stretches measure as upright ones.
  EXPECT_EQ(rows_of(font, latin, kColumn, 0, {{0, latin_units, 0, 1, 0}}), rows_of(font, latin, kColumn));
  // Bold italic falls back to bold, keeping the run's size, at which the
  // page draws it.
  EXPECT_EQ(rows_of(font, latin, kColumn, 0, {{0, latin_units, 1, 1, 30}}),
            rows_of(font, latin, kColumn, 0, {{0, latin_units, 1, 0, 30}}));
  // An empty run changes nothing; a run past the end is cut at it.
  EXPECT_EQ(rows_of(font, ideographs, kColumn, 0, {{50, 0, 1, 0, 40}}), rows_of(font, ideographs, kColumn));
  // Units 74 to 99 are the last row at body size. At 30 they need 780, more than the column, so
  // the run does change the rows and the comparison is not empty.
  EXPECT_EQ(rows_of(font, ideographs, kColumn, 0, {{74, 1000, 0, 0, 30}}),
            rows_of(font, ideographs, kColumn, 0, {{74, 26, 0, 0, 30}}));
  // This run starts behind the last unit and so touches nothing.
  EXPECT_EQ(rows_of(font, ideographs, kColumn, 0, {{500, 10, 0, 0, 30}}), rows_of(font, ideographs, kColumn));
}

// Text drawn from pieces that test breaking: ideographs and punctuation,
// Latin words, runs of spaces, graphemes of several code points.
std::string random_text(std::mt19937& random, int pieces) {
  static const std::vector<std::string_view> kPieces = {
      "汉", "字", "。", "，", "「", "」", "word", "x", " ", "   ", "\u3000", "12", "-", "e\u0301",
      "\U0001F469\u200D\U0001F469\u200D\U0001F467", "\U0001F1E8\U0001F1F3", "\U0001F600", "\u00A0", "مرحبا"};
  // The distribution includes its upper bound, hence the - 1.
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (int i = 0; i < pieces; ++i) out += kPieces[pick(random)];
  return out;
}

TEST(FontBreaks, RandomTextEndsRowsOnGraphemesInOrderUpToItsLength) {
  const Font font(false, kBody);
  // The fixed seed draws the same texts on every run with a given standard library, so a failure
  // can be repeated.
  std::mt19937 random(15);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance("zh_Hans", status));
  ASSERT_TRUE(U_SUCCESS(status));
  const double widths[] = {30, 150, 400, kColumn};
  for (int round = 0; round < 200; ++round) {
    // From 1 to 97 pieces, never 0, because empty text is an error.
    const std::string text = random_text(random, 1 + round % 97);
    const double width = widths[round % 4];
    // Cycles of 4 widths and 3 indents share no factor, so 12 rounds meet each pairing, including
    // an indent of 40 in a column of 30.
    const double indent = round % 3 == 0 ? 0 : (round % 3 == 1 ? 40 : width);
    const auto ends = rows_of(font, text, width, indent);
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    // The iterator keeps referring to this string, so units has to outlive the checks below.
    graphemes->setText(units);
    ASSERT_FALSE(ends.empty()) << text;
    std::size_t previous = 0;
    for (const std::size_t end : ends) {
      // A strict increase rules out empty rows as well as rows out of order.
      EXPECT_GT(end, previous) << text;
      EXPECT_TRUE(graphemes->isBoundary(static_cast<int32_t>(end))) << text << " at " << end;
      previous = end;
    }
    EXPECT_EQ(ends.back(), static_cast<std::size_t>(units.length())) << text;
  }
}

TEST(FontBreaks, FontsOnSeveralThreadsAgreeWithOneThread) {
  const std::string text = repeat("汉字 word。", 300);
  const auto expected = rows_of(Font(false, kBody), text, 333);
  std::vector<std::vector<std::size_t>> found(4);
  std::vector<std::thread> threads;
  for (auto& ends : found) {
    // ends names an element of found, so the captured reference stays good after this pass of the
    // loop. Each thread writes only its own element, and found is not resized while they run.
    threads.emplace_back([&text, &ends] {
      const Font font(false, kBody);
      const Font bold(true, kBody);
      for (int i = 0; i < 5; ++i) {
        // The same vector is passed five times, so a match with expected also shows that breaks
        // replaces its contents and does not append. An early return leaves a result that the
        // comparison below can catch.
        if (!font.breaks(text, {}, 333, 0, ends).ok()) return;
        std::vector<std::size_t> other;
        (void)bold.breaks(text, {}, 333, 0, other);
      }
    });
  }
  // The results may be read only after the threads that write them have ended.
  for (auto& thread : threads) thread.join();
  for (const auto& ends : found) EXPECT_EQ(ends, expected);
}

// ---------------------------------------------------------------------------
// Faces

TEST(FontLibrary, TheProjectFileMapsTheLayoutNamesToNotoSansCjk) {
  shim::FontLibrary library(shim::fonts_conf_path());
  const shim::Face* regular = library.named(shim::kRegularFamily);
  const shim::Face* bold = library.named(shim::kBoldFamily);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(regular->family, "Noto Sans CJK SC");
  EXPECT_EQ(bold->family, "Noto Sans CJK SC");
  // Both layout names lead to one family, so only the bold flag tells the two faces apart.
  EXPECT_FALSE(regular->bold);
  EXPECT_TRUE(bold->bold);
  // Asking twice gives the face already loaded.
  EXPECT_EQ(library.named(shim::kRegularFamily), regular);
  // Traits stay within the family; it has no italic.
  EXPECT_EQ(library.with_traits(*regular, true, false), bold);
  // The arguments state the traits wanted and do not toggle them: asking a bold face for bold
  // gives the same face.
  EXPECT_EQ(library.with_traits(*bold, true, false), bold);
  EXPECT_EQ(library.with_traits(*regular, false, false), regular);
  // A missing trait gives null and no substitute, so the caller has to choose its own fallback.
  EXPECT_EQ(library.with_traits(*regular, false, true), nullptr);
}

TEST(FontLibrary, TheVariableNamesAnotherConfigurationFile) {
  const char* set = std::getenv(shim::kFontsConfVariable);
  // Copied because changing the environment may invalidate the pointer from getenv; afterwards set
  // serves only to tell unset from empty.
  const std::string saved = set != nullptr ? set : "";
  ::unsetenv(shim::kFontsConfVariable);
  const std::string built_in = shim::fonts_conf_path();
  EXPECT_TRUE(built_in.ends_with("fonts/fonts.conf")) << built_in;
  ::setenv(shim::kFontsConfVariable, "/elsewhere/fonts.conf", 1);
  EXPECT_EQ(shim::fonts_conf_path(), "/elsewhere/fonts.conf");
  ::setenv(shim::kFontsConfVariable, "", 1);
  // An empty variable counts as unset.
  EXPECT_EQ(shim::fonts_conf_path(), built_in);
  // Other tests in this process read the variable through fonts_conf_path, so its earlier state is
  // put back, including not being set at all.
  if (set != nullptr) {
    ::setenv(shim::kFontsConfVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(shim::kFontsConfVariable);
  }
}

TEST(FontLibrary, AnInstalledProgramReadsTheCopyInstalledWithIt) {
  // The variable wins over the installed copy, as checked further down, so it must be cleared
  // before the lookup by program path can show.
  const char* set = std::getenv(shim::kFontsConfVariable);
  const std::string saved = set != nullptr ? set : "";
  ::unsetenv(shim::kFontsConfVariable);
  // What `cmake --install --prefix` lays out.
  test::ScratchDir prefix("fonts-install");
  test::write(prefix / "bin/velloma", "");
  test::write(prefix / "share/velloma/fonts.conf", "<fontconfig/>");
  // This program has no share directory beside its bin, so the path built in is expected for it.
  test::write(prefix / "elsewhere/bin/velloma", "");
  const std::string built_in = shim::fonts_conf_path(prefix / "elsewhere/bin/velloma");
  EXPECT_TRUE(built_in.ends_with("fonts/fonts.conf")) << built_in;
  EXPECT_EQ(shim::fonts_conf_path(prefix / "bin/velloma"), (prefix / "share/velloma/fonts.conf").string());
  ::setenv(shim::kFontsConfVariable, "/elsewhere/fonts.conf", 1);
  EXPECT_EQ(shim::fonts_conf_path(prefix / "bin/velloma"), "/elsewhere/fonts.conf");
  if (set != nullptr) {
    ::setenv(shim::kFontsConfVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(shim::kFontsConfVariable);
  }
}

TEST(FontLibrary, MissingFilesAndFamiliesFallBackToTheBestMatch) {
  // A configuration path that does not exist is no error: the library is still made and still
  // finds a face.
  shim::FontLibrary without_file("/nonexistent/velloma/fonts.conf");
  EXPECT_NE(without_file.named(shim::kRegularFamily), nullptr);
  shim::FontLibrary library(shim::fonts_conf_path());
  // Since an unknown name also yields a face, null cannot reveal a missing family; the face's own
  // family says what was found.
  const shim::Face* unknown = library.named("No Such Family Anywhere");
  ASSERT_NE(unknown, nullptr);
  EXPECT_FALSE(unknown->family.empty());
}

}  // namespace
}  // namespace velloma::word_layout::shaping
