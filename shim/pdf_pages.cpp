#include "pdf_pages.hpp"

namespace velloma::shim::pdf {

Placement Baselines::next(double size) {
  const double advance = size * kAdvanceRatio;
  // The first line finds y = 0 and so always begins the first page.
  if (advance + kBottom > y_) {
    ++pages_;
    y_ = kFirstBaseline;
  } else if (advance > previous_advance_) {
    y_ -= advance - previous_advance_;
  }
  const Placement placed{pages_ - 1, y_};
  y_ -= advance;
  previous_advance_ = advance;
  return placed;
}

}  // namespace velloma::shim::pdf
