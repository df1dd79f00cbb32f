// One line of a manuscript made ready for the page layout: how its block,
// the style bands over it and the geometry set it, the visible text it
// contributes, and the styled segments of that text with the runs the
// shaper needs.
//
// Offsets: manuscript offsets are UTF-16 units of the normalised text;
// display offsets are UTF-16 units of the paragraph's visible text.
//
// Threads: plain values and a function of its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outline/manuscript_style.hpp"
#include "library/typography.hpp"
#include "typeset/word_layout.hpp"
#include "typeset/word_shaping.hpp"

namespace velloma::word_layout {

// A stretch of the visible text of one emphasis and one size.
struct Segment {
  std::optional<double> size;  // from a "size" band
  std::uint64_t display_start = 0;
  std::uint64_t display_end = 0;
  std::uint64_t source = 0;  // manuscript offset of its first unit
  bool bold = false;
  bool italic = false;
};

struct Paragraph {
  std::uint64_t start = 0;          // manuscript offset of the line
  std::uint64_t content_start = 0;  // past the heading marks
  unsigned level = 0;               // 0 body, 1 to 6 heading, 7 title line
  bool rule = false;
  double column = 0;  // width of the text column
  double margin = 0;  // of the centred column
  double indent = 0;  // of the first row
  double leading = 0;
  double gap = 0;  // after the paragraph
  std::optional<Alignment> align;
  std::size_t visible_from = 0;  // where its visible text begins, in bytes
  std::vector<Segment> segments;
  std::vector<shaping::Run> runs;  // the stretches not in the level's plain font
  bool styled = false;             // its rows carry fragments
};

struct ParagraphContext {
  const WordStyle& style;
  const Geometry& geometry;
  const typography::Styles& bands;
  bool title_line = false;
};

// Reads `line` (without its LF, `units` UTF-16 units long, at manuscript
// offset `start`) through `blocks`, appends its visible text to `visible`
// and fills `into`, whose lists are reused.
void read_paragraph(const ParagraphContext& context, manuscript_style::Blocks& blocks, std::string_view line,
                    std::uint64_t start, std::uint64_t units, std::string& visible, Paragraph& into);

}  // namespace velloma::word_layout
