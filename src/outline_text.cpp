/*
 * Trims and measures UTF-8 text by its bytes: the trims decode white space from either end, while
 * the counters look only at lead bytes.
 */
#include "outline_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velloma::outline {

std::string_view trim_front(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(text.data(), next, length, c);
    // Ill-formed bytes decode to a negative value and end the trim, so they stay in the text.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return text.substr(static_cast<std::size_t>(i));
}

std::string_view trim(std::string_view text) { return trim_back(trim_front(text)); }

std::string_view trim_back(std::string_view text) {
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t before = end;
    UChar32 c;
    U8_PREV(text.data(), 0, before, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = before;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view first_characters(std::string_view text, std::size_t characters, bool& cut) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested only at a lead byte, so the cut never splits a character and a text of exactly
    // `characters` is not cut.
    if (seen == characters) {
      cut = true;
      return text.substr(0, i);
    }
    ++seen;
  }
  cut = false;
  return text;
}

std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t n = 0;
  // "aé😀" gives 1 + 1 + 2 = 4: a four-byte lead counts twice, for its surrogate pair.
  for (unsigned char b : text) n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  return n;
}

}  // namespace velloma::outline
