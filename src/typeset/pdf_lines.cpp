/*
 * Cuts a joined text into sized lines for the PDF drawing and writes them as JSON. `pdf_lines`
 * walks the paragraphs with two positions kept in step, bytes for slicing and UTF-16 units for
 * matching title offsets, and passes what remains after the heading marks to `wrap`. `line_json`
 * then serialises the finished list in the same order.
 */
#include "typeset/pdf_lines.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "outline/manuscript_style.hpp"
#include "base/utf8.hpp"

namespace velloma::publish {

namespace {

// Points of text per line at the left edge of 52 on A4.
constexpr double kLineWidth = 490;
constexpr double kNarrowCost = 0.57;  // a character below U+0080, in em
constexpr double kWideCost = 1.0;

double size_of(bool title, unsigned level) {
  if (title) return kTitleSize;
  if (level == 1) return kHeading1Size;
  if (level == 2) return kHeading2Size;
  return kBodySize;
}

void wrap(std::vector<PdfLine>& out, std::string_view text, double size, bool bold) {
  // Measured in em, so the same costs serve every size: at 11 pt, 490 / 11 is 44.5 em, room for 78
  // narrow or 44 wide characters.
  const double capacity = kLineWidth / size;
  double width = 0;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = std::min(utf8::sequence_length(lead), text.size() - at);
    const double cost = lead < 0x80 ? kNarrowCost : kWideCost;
    // Cuts only before a character, and only once the line holds one, so no empty line comes out.
    if (width + cost > capacity && at > line_start) {
      out.push_back({std::string(text.substr(line_start, at - line_start)), size, bold});
      line_start = at;
      width = 0;
    }
    width += cost;
    at += length;
  }
  out.push_back({std::string(text.substr(line_start)), size, bold});
}

}  // namespace

std::vector<PdfLine> pdf_lines(std::string_view text, const std::vector<std::uint64_t>& titles) {
  std::vector<PdfLine> out;
  const PdfLine spacer{"", kSpacerSize, false};
  std::uint64_t start = 0;  // UTF-16 offset of the paragraph
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    const std::string_view paragraph = text.substr(at, end - at);

    const manuscript_style::Heading heading = manuscript_style::heading(paragraph);
    // The binary search needs `titles` in ascending order.
    const bool title = std::binary_search(titles.begin(), titles.end(), start);
    if (heading.text.empty()) {
      out.push_back(spacer);
    } else {
      wrap(out, heading.text, size_of(title, heading.level), title || heading.level > 0);
      if (title) out.push_back(spacer);
    }

    // The extra unit is the line feed, which `paragraph` leaves out.
    start += utf8::utf16_length(paragraph) + 1;
    at = end + 1;
  }
  return out;
}

Result<std::string> line_json(const std::vector<PdfLine>& lines) {
  json::Json list = json::Json::array();
  for (const PdfLine& line : lines) list.push_back(json::Json::array({line.text, line.size, line.bold}));
  return json::compact(list);
}

}  // namespace velloma::publish
