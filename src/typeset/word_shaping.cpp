#include "typeset/word_shaping.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace velloma::word_layout::shaping {

Font::Font(bool bold, double size) : font_(velm_word_font(bold ? 1 : 0, size)) {}

Font::~Font() { velm_word_font_release(font_); }

Font::Font(Font&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}

Font& Font::operator=(Font&& other) noexcept {
  if (this != &other) {
    velm_word_font_release(font_);
    font_ = std::exchange(other.font_, nullptr);
  }
  return *this;
}

Result<void> Font::breaks(std::string_view text, std::span<const Run> runs, double width, double first_indent,
                          std::vector<std::size_t>& ends) const {
  // Every row holds at least one unit, so room for one end per unit always
  // suffices; counting units rather than bytes keeps the list of a long
  // Chinese paragraph a third as large.
  ends.assign(utf8::utf16_length(text), 0);
  const std::size_t rows =
      velm_word_breaks(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), font_, runs.data(),
                       runs.size(), ends.data(), width, first_indent, ends.size());
  if (rows == 0) return fail(std::string(kLineBreak));
  ends.resize(rows);
  return {};
}

}  // namespace velloma::word_layout::shaping
