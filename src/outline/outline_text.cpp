/*
 * Walks UTF-8 by lead bytes, skipping continuation bytes, to cut text between characters and to
 * measure it in UTF-16 units.
 */
#include "outline/outline_text.hpp"

namespace velloma::outline {

std::string_view first_characters(std::string_view text, std::size_t characters, bool& cut) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested only when a further character begins, so text of exactly `characters` characters is
    // not cut.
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
  for (unsigned char b : text) n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  return n;
}

}  // namespace velloma::outline
