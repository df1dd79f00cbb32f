// The small part of Markdown that the published forms render: which lines are
// code (verbatim), headings, thematic breaks or plain paragraphs, and which
// byte ranges of a line's text are bold or italic. It is not a CommonMark
// parser: lists, quotes, links, setext headings and HTML are plain text.
//
// Promised:
// - Nothing fails and nothing is copied: every text handed back is a slice of
//   the text given, and every offset a byte offset into it.
// - Lines are read in order through one `Blocks` per text; only the open code
//   fence is carried from one line to the next, and nothing closes a fence at
//   the end of a text.
// - `spans` never returns an empty list; its spans ascend, do not overlap, lie
//   on character boundaries and cover the text except the emphasis delimiters
//   that paired.
//
// Threads: plain values and pure functions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velloma::manuscript_style {

// A line's heading: level 1 to 6 with the text after the marks and the spaces
// and tabs that follow them; for any other line level 0 and the whole line.
struct Heading {
  unsigned level = 0;
  std::string_view text;
};

// The line is given without its line break.
Heading heading(std::string_view line);

// What one line is. At most one of a heading level, `rule` and `verbatim`.
struct Block {
  std::string_view text;  // for a heading the text after its marks, else the whole line
  unsigned level = 0;
  bool rule = false;      // a thematic break
  bool verbatim = false;  // code: inside a fence, a fence line, or indented
};

// The reader's state for one text: the code fence that is open, if any.
class Blocks {
 public:
  // The line is given without its line break.
  Block read(std::string_view line);

 private:
  char fence_ = 0;  // '`' or '~' while a fence is open
  std::size_t fence_run_ = 0;
};

// A run of a block's text: bytes from..to with its emphasis.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
  bool bold = false;
  bool italic = false;

  bool operator==(const Span&) const = default;
};

// The emphasis runs of a block's text; a verbatim text is one plain run.
std::vector<Span> spans(std::string_view text, bool verbatim);

}  // namespace velloma::manuscript_style
