#include "velm_rows.hpp"

#include <unicode/uchar.h>

namespace velloma::shim {

namespace {

// Sums of many advances drift by far less than this; a stretch that fits
// exactly must not be pushed off its row by rounding.
constexpr double kTolerance = 1e-6;

bool hangs(char16_t unit) { return u_isUWhiteSpace(unit); }

bool mandatory(const icu::BreakIterator& lines) {
  const std::int32_t status = lines.getRuleStatus();
  return status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT;
}

// Units from pos that fit within `room`: up to the last fitting break
// opportunity, else as many whole graphemes as fit; 0 when none does.
std::size_t suggest(const ShapedParagraph& p, std::size_t pos, double room) {
  const double limit = p.x[pos] + room + kTolerance;
  std::size_t best = pos;
  for (std::int32_t at = p.lines.following(static_cast<std::int32_t>(pos)); at != icu::BreakIterator::DONE;
       at = p.lines.next()) {
    const auto end = static_cast<std::size_t>(at);
    std::size_t inked = end;
    while (inked > pos && hangs(p.text[inked - 1])) --inked;
    if (p.x[inked] > limit) break;
    best = end;
    if (mandatory(p.lines)) break;
  }
  if (best > pos) return best - pos;

  // Not even the first word fits: cut it between graphemes.
  for (std::int32_t at = p.graphemes.following(static_cast<std::int32_t>(pos)); at != icu::BreakIterator::DONE;
       at = p.graphemes.next()) {
    const auto end = static_cast<std::size_t>(at);
    if (p.x[end] > limit) break;
    best = end;
  }
  return best - pos;
}

}  // namespace

std::size_t fit_rows(const ShapedParagraph& p, double width, double first_indent, std::size_t* out,
                     std::size_t cap) {
  const std::size_t n = p.text.size();
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < n && count < cap) {
    const double room = width - (pos == 0 ? first_indent : 0);
    std::size_t take = suggest(p, pos, room);
    if (take == 0) {
      const std::int32_t next = p.graphemes.following(static_cast<std::int32_t>(pos));
      take = next == icu::BreakIterator::DONE ? n - pos : static_cast<std::size_t>(next) - pos;
    }
    pos += take;
    out[count++] = pos;
  }
  return count;
}

}  // namespace velloma::shim
