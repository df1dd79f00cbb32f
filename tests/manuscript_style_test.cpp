/*
 * Pins how manuscript text is split into headings, blocks and emphasis spans. The tables pair an
 * input with the exact result. Headings and spans are read from one piece of text alone, while
 * Blocks carries an open fence from line to line, so the lines of a case depend on their order.
 */
#include "outline/manuscript_style.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloma::manuscript_style {
namespace {

// Level 0 means no heading, and the text is then the whole line unchanged.
struct HeadingCase {
  std::string_view name, line;
  unsigned level;
  std::string_view text;
};

const HeadingCase kHeadings[] = {
    {"one mark", "# Word", 1, "Word"},
    {"six marks", "###### Word", 6, "Word"},
    {"seven marks are no heading", "####### Word", 0, "####### Word"},
    {"mark against a letter", "#Word", 0, "#Word"},
    {"tab first", "\t# Word", 0, "\t# Word"},
    {"three spaces allowed", "   # Word", 1, "Word"},
    {"four spaces are no heading", "    # Word", 0, "    # Word"},
    {"a mark alone", "#", 1, ""},
    {"closing marks stay", "## Word ##", 2, "Word ##"},
    {"tab after the marks", "##\t\t Word", 2, "Word"},
    {"spaces only", "   ", 0, "   "},
    {"empty", "", 0, ""},
};

TEST(Heading, FollowsTheMarksAndIndentRules) {
  for (const auto& c : kHeadings) {
    const Heading h = heading(c.line);
    EXPECT_EQ(h.level, c.level) << c.name;
    EXPECT_EQ(h.text, c.text) << c.name;
    // The text is a tail of the line, so callers can count the marks away.
    EXPECT_EQ(h.text.data() + h.text.size(), c.line.data() + c.line.size()) << c.name;
  }
}

// The kind `verbatim` covers indented code, the text inside a fence and also the opening and
// closing fence lines themselves.
enum Kind { plain, verbatim, rule, head };

struct LineCase {
  std::string_view line;
  Kind kind;
};

struct LinesCase {
  std::string_view name;
  std::vector<LineCase> lines;  // read in order through one state
};

// A fence closes on a run of its own character, at least as long as the opening one, with only
// white space after it. So four backticks close three, three do not close four, and "~~~ x" stays
// inside.
const LinesCase kLines[] = {
    {"four backticks close three", {{"```", verbatim}, {"# not a heading", verbatim}, {"````", verbatim}, {"# Title", head}}},
    {"a shorter run does not close", {{"````", verbatim}, {"```", verbatim}, {"text", verbatim}}},
    {"tildes inside a backtick fence", {{"```js", verbatim}, {"~~~", verbatim}, {"x", verbatim}, {"```", verbatim}, {"x", plain}}},
    {"a fence closes only before white space", {{"~~~", verbatim}, {"~~~ x", verbatim}, {"y", verbatim}, {"~~~  ", verbatim}, {"y", plain}}},
    {"an ideographic space is white space after a closing run", {{"~~~", verbatim}, {"~~~\u3000", verbatim}, {"y", plain}}},
    {"an indented fence opens nothing", {{"    ```", verbatim}, {"text", plain}}},
    {"a backtick in the info string still opens", {{"``` a`b", verbatim}, {"# x", verbatim}, {"```", verbatim}, {"# x", head}}},
    {"rules", {{"- - -", rule}, {"***", rule}, {"  ___\t", rule}, {"--", plain}, {"---a", plain}}},
    {"spaces", {{"    ", verbatim}, {"   ", plain}, {"", plain}, {"    code *x*", verbatim}}},
    {"a tab first is verbatim", {{"\tcode", verbatim}, {" \ttext", plain}}},
};

TEST(Blocks, ReadsLinesWithTheFenceCarriedAlong) {
  for (const auto& c : kLines) {
    // Each case needs a fresh state: the second one ends with its fence open, which would make the
    // next case's lines verbatim.
    Blocks blocks;
    for (const auto& [line, kind] : c.lines) {
      const Block b = blocks.read(line);
      const std::string where = std::string(c.name) + ": " + std::string(line);
      EXPECT_EQ(b.verbatim, kind == verbatim) << where;
      EXPECT_EQ(b.rule, kind == rule) << where;
      EXPECT_EQ(b.level > 0, kind == head) << where;
      // A heading's text has lost its marks, so only the other kinds can be compared with the
      // line; the next test checks a heading's text.
      if (kind != head) {
        EXPECT_EQ(b.text, line) << where;
      }
    }
  }
}

TEST(Blocks, HeadingContentIsTheTextAfterTheMarks) {
  Blocks blocks;
  const Block b = blocks.read("## Part");
  EXPECT_EQ(b.level, 2u);
  EXPECT_EQ(b.text, "Part");
}

// A Span holds begin, end, bold and italic. Offsets count bytes and the end is exclusive.
struct SpanCase {
  std::string_view name, text;
  std::vector<Span> spans;
};

// Paired delimiters belong to no span, while unpaired ones stay as text. In "**a*" the closing
// star pairs with the inner opening star: byte 0 is plain, byte 1 is dropped and "a" at 2 to 3 is
// italic. Ideographs take three bytes each, so in "中**文**字" the bold word runs from 5 to 8. Empty
// text still gives one span, from 0 to 0.
const SpanCase kSpans[] = {
    {"bold word", "a **b** c", {{0, 2, false, false}, {4, 5, true, false}, {7, 9, false, false}}},
    {"three stars: bold and italic", "***w***", {{3, 4, true, true}}},
    {"underscore inside a name", "snake_case_name", {{0, 15, false, false}}},
    {"two stars then one", "**a*", {{0, 1, false, false}, {2, 3, false, true}}},
    {"escaped star", "\\*a*", {{0, 4, false, false}}},
    {"stars inside a code span", "`*a*`", {{0, 5, false, false}}},
    {"a star cannot close over an underscore", "*a _b* c_", {{0, 3, false, false}, {4, 8, false, true}}},
    {"opening before a space", "a * b *", {{0, 7, false, false}}},
    {"empty", "", {{0, 0, false, false}}},
    {"italic inside bold", "**a *b* c**", {{2, 4, true, false}, {5, 6, true, true}, {7, 9, true, false}}},
    {"ideographs", "中**文**字", {{0, 3, false, false}, {5, 8, true, false}, {10, 13, false, false}}},
    {"underscore between ideographs pairs", "中_文_字", {{0, 3, false, false}, {4, 7, false, true}, {8, 11, false, false}}},
    {"unclosed code span", "``a *b*", {{0, 4, false, false}, {5, 6, false, true}}},
    {"an ideographic space does not open", "*\u3000a*", {{0, 6, false, false}}},
};

TEST(Spans, PairDelimitersAndLeaveTheRestAsText) {
  for (const auto& c : kSpans) EXPECT_EQ(spans(c.text, false), c.spans) << c.name;
}

TEST(Spans, VerbatimTextIsOnePlainRun) {
  // The verbatim flag turns pairing off, so all nine bytes, stars and underscores included, form
  // one span.
  EXPECT_EQ(spans("**a** _b_", true), (std::vector<Span>{{0, 9, false, false}}));
}

}  // namespace
}  // namespace velloma::manuscript_style
