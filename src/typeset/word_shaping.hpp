// The platform shaper as the page layout uses it: a font per paragraph level
// and the row ends of one paragraph at a column width.
//
// Positions are UTF-16 code-unit offsets into the paragraph's text; sizes and
// widths are layout pixels, which the shaper takes as points.
//
// Threads: a `Font` belongs to one layout run and is used by one thread at a
// time; different fonts may be used on different threads at once.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "velm_shaping.h"

namespace velloma::word_layout::shaping {

inline constexpr std::string_view kLineBreak = "WORD_LINE_BREAK";

// A stretch whose font differs from the paragraph's: start and length in
// UTF-16 units, bold and italic 0 or 1, size in px (0: the font's size).
using Run = velm_word_run;

class Font {
 public:
  // The layout's regular or bold face at `size`. A font that cannot be made
  // is still a Font; every `breaks` of a non-empty text then fails.
  Font(bool bold, double size);
  ~Font();
  Font(Font&& other) noexcept;
  Font& operator=(Font&& other) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Fills `ends` with the UTF-16 offset at which each row of `text` ends,
  // the last one the text's length; the first row is `first_indent`
  // narrower. "WORD_LINE_BREAK" when the rows do not cover the text (empty
  // text, bytes that are not UTF-8, no font). `ends` is reused from call to
  // call to spare allocations.
  Result<void> breaks(std::string_view text, std::span<const Run> runs, double width, double first_indent,
                      std::vector<std::size_t>& ends) const;

 private:
  velm_font* font_ = nullptr;
};

}  // namespace velloma::word_layout::shaping
