// The small part of Markdown that the publishing side renders: which lines are
// code (verbatim), headings, thematic breaks or plain text, and which byte
// ranges of a line are bold or italic.
//
// Promised: the rules below are the whole grammar; nothing else of Markdown
// (lists, quotes, links, setext headings, HTML) is recognised. Every result
// is a slice of, or a byte range into, the text given, on character
// boundaries, so callers cut their own buffers without copying. Nothing
// fails.
//
// Not promised: CommonMark conformance.
//
// Threads: pure functions; a `Blocks` belongs to the one reader of one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velloma::manuscript_style {

// A line's heading level (0 for none, else 1 to 6) and its text: the rest of
// the line after the marks and the spaces and tabs that follow them (closing
// marks stay), or the whole line when it is no heading.
struct Heading {
  unsigned level = 0;
  std::string_view text;
};

// One line, without its line break. A heading is at most 3 leading spaces,
// 1 to 6 "#", then the end of the line or a space or tab.
Heading heading(std::string_view line);

// What one line is. At most one of a level above 0, `rule` and `verbatim`
// holds; `text` is the heading's text or else the whole line.
struct Block {
  std::string_view text;
  unsigned level = 0;
  bool rule = false;
  bool verbatim = false;
};

// The reader's state for one text: the open code fence, if any. Nothing
// closes a fence at the end of a text; a new text takes a new `Blocks`.
class Blocks {
 public:
  // One line without its line break, in the order of the text.
  Block read(std::string_view line);

 private:
  char fence_ = 0;  // '`' or '~' while a fence is open
  std::size_t fence_run_ = 0;
};

// A run of a text: bytes from..to, half-open.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
  bool bold = false;
  bool italic = false;

  bool operator==(const Span&) const = default;
};

// The emphasis runs of a block's text, ascending, never overlapping, never
// an empty list; together they cover the text except the paired "*" and "_"
// delimiters. Verbatim text, and text with neither "*" nor "_", is one plain
// run (0 to 0 for an empty text).
std::vector<Span> spans(std::string_view text, bool verbatim);

}  // namespace velloma::manuscript_style
