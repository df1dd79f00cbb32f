#include "manuscript_style.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velloma::manuscript_style {
namespace {

struct HeadingCase {
  std::string_view name, line;
  unsigned level;
  std::string_view text;
};

const HeadingCase kHeadings[] = {
    {"one mark", "# Word", 1, "Word"},
    {"six marks", "###### Word", 6, "Word"},
    {"seven marks", "####### Word", 0, "####### Word"},
    {"mark glued to a letter", "#Word", 0, "#Word"},
    {"tab first", "\t# Word", 0, "\t# Word"},
    {"three spaces", "   ## Word", 2, "Word"},
    {"four spaces", "    ## Word", 0, "    ## Word"},
    {"one mark alone", "#", 1, ""},
    {"closing marks stay", "## Word ##", 2, "Word ##"},
    {"tab after the marks", "#\t\tWord", 1, "Word"},
    {"trailing spaces stay", "# Word  ", 1, "Word  "},
    {"spaces only", "   ", 0, "   "},
    {"empty", "", 0, ""},
};

TEST(Heading, Table) {
  for (const auto& c : kHeadings) {
    const Heading h = heading(c.line);
    EXPECT_EQ(h.level, c.level) << c.name;
    EXPECT_EQ(h.text, c.text) << c.name;
    // The text is a slice of the line, never a copy.
    if (!h.text.empty()) {
      EXPECT_GE(h.text.data(), c.line.data()) << c.name;
      EXPECT_LE(h.text.data() + h.text.size(), c.line.data() + c.line.size()) << c.name;
    }
  }
}

// Lines of one text read in order; what each one is.
struct LineCase {
  std::string_view line;
  char kind;  // 'v' verbatim, 'r' rule, 'h' heading, 'p' plain
  std::string_view text;
};

struct TextCase {
  std::string_view name;
  std::vector<LineCase> lines;
};

const TextCase kTexts[] = {
    {"backtick fence closed by a longer run",
     {{"```js", 'v', "```js"}, {"# not a heading", 'v', "# not a heading"}, {"````", 'v', "````"},
      {"# heading", 'h', "heading"}}},
    {"tildes inside a backtick fence leave it open",
     {{"```", 'v', "```"}, {"~~~", 'v', "~~~"}, {"text", 'v', "text"}, {"```", 'v', "```"}, {"text", 'p', "text"}}},
    {"a shorter run does not close",
     {{"````", 'v', "````"}, {"```", 'v', "```"}, {"x", 'v', "x"}, {"`````", 'v', "`````"}, {"x", 'p', "x"}}},
    {"text after the closing run keeps the fence open",
     {{"```", 'v', "```"}, {"``` js", 'v', "``` js"}, {"x", 'v', "x"}, {"```\t ", 'v', "```\t "},
      {"x", 'p', "x"}}},
    {"ideographic space after the closing run closes",
     {{"~~~", 'v', "~~~"}, {"~~~\u3000", 'v', "~~~\u3000"}, {"x", 'p', "x"}}},
    {"an indented fence opens nothing", {{"    ```", 'v', "    ```"}, {"x", 'p', "x"}}},
    {"empty lines inside a fence are code", {{"```", 'v', "```"}, {"", 'v', ""}, {"   ", 'v', "   "}}},
    {"rules",
     {{"- - -", 'r', "- - -"}, {"***", 'r', "***"}, {"  ___\r", 'r', "  ___\r"}, {"--", 'p', "--"},
      {"---a", 'p', "---a"}, {"*-*", 'p', "*-*"}}},
    {"spaces and tabs",
     {{"    ", 'v', "    "}, {"   ", 'p', "   "}, {"", 'p', ""}, {"\tx", 'v', "\tx"}, {"    x", 'v', "    x"}}},
    {"a heading wins over a rule", {{"# ---", 'h', "---"}, {"## Next steps", 'h', "Next steps"}}},
};

TEST(Blocks, LinesOfOneText) {
  for (const auto& c : kTexts) {
    Blocks blocks;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const LineCase& expected = c.lines[i];
      const Block b = blocks.read(expected.line);
      const char kind = b.verbatim ? 'v' : b.rule ? 'r' : b.level > 0 ? 'h' : 'p';
      EXPECT_EQ(kind, expected.kind) << c.name << ", line " << i;
      EXPECT_EQ(b.text, expected.text) << c.name << ", line " << i;
      EXPECT_LE(int(b.verbatim) + int(b.rule) + int(b.level > 0), 1) << c.name << ", line " << i;
    }
  }
}

TEST(Blocks, HeadingLevelComesWithItsText) {
  Blocks blocks;
  const Block b = blocks.read("### Three");
  EXPECT_EQ(b.level, 3u);
  EXPECT_EQ(b.text, "Three");
}

// Spans written as the text with its runs marked: [b]..[/] bold, [i]..[/]
// italic, [bi]..[/] both; bytes outside every run (paired delimiters) are
// left out.
std::string rendered(std::string_view text, const std::vector<Span>& runs) {
  std::string out;
  for (const Span& s : runs) {
    const std::string_view piece = text.substr(s.from, s.to - s.from);
    if (s.bold || s.italic) {
      out += std::string("[") + (s.bold ? "b" : "") + (s.italic ? "i" : "") + "]";
      out += piece;
      out += "[/]";
    } else {
      out += piece;
    }
  }
  return out;
}

struct SpanCase {
  std::string_view name, text, expected;
};

const SpanCase kSpans[] = {
    {"bold word", "a **word** b", "a [b]word[/] b"},
    {"bold and italic", "***word***", "[bi]word[/]"},
    {"underscore inside a name", "snake_case_name", "snake_case_name"},
    {"two stars, a letter, one star", "**a*", "*[i]a[/]"},
    {"escaped opening star", "\\*word*", "\\*word*"},
    {"stars inside a code span", "`*a*` *b*", "`*a*` [i]b[/]"},
    {"unclosed code span passes only its run", "`*a*", "`[i]a[/]"},
    {"other mark on top stops the closing", "*a _b* c_", "*a [i]b* c[/]"},
    {"opening before white space", "* a*", "* a*"},
    {"closing after white space", "*a *", "*a *"},
    {"underscore emphasis", "_word_ and __more__", "[i]word[/] and [b]more[/]"},
    {"nested italic in bold", "**a *b* c**", "[b]a [/][bi]b[/][b] c[/]"},
    {"ideographic space does not open", "*\u3000a*", "*\u3000a*"},
    {"Chinese emphasis", "中**文**字", "中[b]文[/]字"},
    {"underscore between Han characters pairs", "中_文_字", "中[i]文[/]字"},
    {"delimiters only", "****", "****"},
};

TEST(Spans, Table) {
  for (const auto& c : kSpans) {
    const auto runs = spans(c.text, false);
    ASSERT_FALSE(runs.empty()) << c.name;
    EXPECT_EQ(rendered(c.text, runs), c.expected) << c.name;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      EXPECT_LT(runs[k].from, runs[k].to) << c.name;
      if (k > 0) {
        EXPECT_LE(runs[k - 1].to, runs[k].from) << c.name;
      }
    }
  }
}

TEST(Spans, PlainAnswersAreOneRunOverTheWholeText) {
  for (std::string_view text : {"", "plain", "**bold**"}) {
    EXPECT_EQ(spans(text, true), (std::vector<Span>{{0, text.size(), false, false}})) << text;
  }
  EXPECT_EQ(spans("", false), (std::vector<Span>{{0, 0, false, false}}));
  EXPECT_EQ(spans("no marks", false), (std::vector<Span>{{0, 8, false, false}}));
}

}  // namespace
}  // namespace velloma::manuscript_style
