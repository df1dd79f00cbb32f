// Where the lines of a PDF export stand on their A4 pages, in PDF points
// from the bottom left of a page (595.28 by 841.89).
//
// Every line starts at x = 52. The first baseline of a page is at y = 785;
// each line moves the running baseline down by its advance, 1.55 times its
// size; a line whose advance plus the bottom margin of 52 exceeds the running
// baseline begins a new page. A line larger than the line before it on the
// same page is first moved down by the difference of the two advances: the
// running baseline only makes room for the smaller line, and a heading after
// body text would otherwise be drawn over the body text's last line. Lines
// of one size stand exactly where the plain rule puts them (11-point lines
// 17.05 apart, 42 to a page). A baseline never comes nearer the bottom margin
// than its own line's advance, or the smaller advance of the line before it.
//
// Threads: a `Baselines` belongs to one drawing.
#pragma once

#include <cstddef>

namespace velloma::shim::pdf {

inline constexpr double kPageWidth = 595.28;
inline constexpr double kPageHeight = 841.89;
inline constexpr double kLeft = 52;
inline constexpr double kFirstBaseline = 785;
inline constexpr double kBottom = 52;
inline constexpr double kAdvanceRatio = 1.55;

struct Placement {
  std::size_t page = 0;  // from 0
  double baseline = 0;   // from the bottom edge
};

// The placements of the lines of one document, one call per line in order.
class Baselines {
 public:
  Placement next(double size);

 private:
  std::size_t pages_ = 0;
  double y_ = 0;                // the running baseline
  double previous_advance_ = 0; // of the line before on the same page
};

}  // namespace velloma::shim::pdf
