// The lines of a PDF export: each paragraph of the text (cut at line feeds)
// at its size and face, wrapped by an estimate of character widths, and the
// JSON form in which the PDF drawing takes them.
//
// The estimate counts a character below U+0080 as 0.57 em and any other as
// 1 em against 490 points of line; it cuts inside words and keeps spaces at
// line ends. Only heading marks are removed: every other Markdown character
// is printed as it stands.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velloma::publish {

inline constexpr double kTitleSize = 24;
inline constexpr double kHeading1Size = 19;
inline constexpr double kHeading2Size = 15;
inline constexpr double kBodySize = 11;
inline constexpr double kSpacerSize = 6;

// One line to draw.
struct PdfLine {
  std::string text;
  double size = kBodySize;  // points
  bool bold = false;        // the semibold face

  bool operator==(const PdfLine&) const = default;
};

// A paragraph starting at a title offset is a title, followed by an empty
// spacer line; an empty paragraph is one spacer line. A final empty piece
// after the last line feed is no paragraph.
std::vector<PdfLine> pdf_lines(std::string_view text, const std::vector<std::uint64_t>& titles);

// [[text, size, bold], ...] as compact JSON; sizes keep ".0" (24.0).
Result<std::string> line_json(const std::vector<PdfLine>& lines);

}  // namespace velloma::publish
