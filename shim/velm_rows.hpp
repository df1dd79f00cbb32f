// Greedy row fitting over a shaped paragraph.
//
// Given the paragraph's UTF-16 text, the pen position before every unit and
// its break opportunities and grapheme boundaries, each row takes the
// longest stretch up to a break opportunity whose width, without the white
// space at its end, fits the column; that white space hangs past the column
// and stays in the row. A mandatory break (U+2028, for example) ends a row.
// When no stretch up to a break opportunity fits, the row takes as many
// whole graphemes as fit, and when not even one does, exactly one.
//
// Threads: the iterators are the caller's and are used only during the call.
#pragma once

#include <unicode/brkiter.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace velloma::shim {

struct ShapedParagraph {
  std::u16string_view text;
  // Size text.size() + 1: x[i] is the pen position before unit i, x[0] = 0.
  // Only positions at cluster boundaries are meaningful.
  std::span<const double> x;
  icu::BreakIterator& lines;      // set on `text`
  icu::BreakIterator& graphemes;  // set on `text`
};

// Writes the end of each row to out, at most cap of them, and returns how
// many it wrote; the last written end equals the text's length unless cap
// ran out first. The first row is first_indent narrower than width.
std::size_t fit_rows(const ShapedParagraph& paragraph, double width, double first_indent, std::size_t* out,
                     std::size_t cap);

}  // namespace velloma::shim
