// Small text helpers the outline files share: lines, white space and
// character counts of valid UTF-8.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"

namespace velloma::outline {

using utf8::trim;
using utf8::trim_back;
using utf8::trim_front;

// At most the first `characters` characters of the text.
std::string_view first_characters(std::string_view text, std::size_t characters, bool& cut);

std::uint64_t utf16_units(std::string_view text);

// Calls `line(text_without_line_feed, utf16_offset_of_its_start)` for each
// line: every line ends at a line feed, and an empty rest after the last one
// is no line. Stops when `line` answers false.
template <class Line>
void each_line(std::string_view text, Line&& line) {
  std::uint64_t offset = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view with_break = text.substr(start, stop - start);
    const std::string_view body = end == std::string_view::npos ? with_break : with_break.substr(0, end - start);
    if (!line(body, offset)) return;
    offset += utf16_units(with_break);
    start = stop;
  }
}

}  // namespace velloma::outline
