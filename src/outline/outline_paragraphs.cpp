/*
 * Lists the non-blank lines that start inside a range, each with its offset and a trimmed,
 * shortened title.
 */
#include "outline/outline.hpp"
#include "outline/outline_text.hpp"

namespace velloma::outline {

std::vector<Paragraph> paragraphs(std::string_view text, std::uint64_t from, std::uint64_t to) {
  std::vector<Paragraph> out;
  each_line(text, [&](std::string_view line, std::uint64_t offset) {
    if (offset >= to) return false;
    // A line starting before `from` is left out even when it runs on into the range.
    if (offset < from) return true;
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) return true;
    bool cut = false;
    std::string title(first_characters(trimmed, kParagraphCharacters, cut));
    if (cut) title += kEllipsis;
    out.push_back({offset, std::move(title)});
    return true;
  });
  return out;
}

}  // namespace velloma::outline
