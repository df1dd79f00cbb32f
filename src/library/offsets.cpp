#include "library/offsets.hpp"

#include <algorithm>
#include <cstdint>

#include "base/utf8.hpp"

namespace velloma::offsets {

namespace {

using utf8::kByteOrderMark;

Failure bad_offset() { return fail(std::string(kBadOffset)); }

// The break every LF of inserted text becomes: the file's first one.
std::string_view line_break_of(std::string_view bytes) {
  const auto at = bytes.find_first_of("\r\n");
  if (at == std::string_view::npos || bytes[at] == '\n') return "\n";
  if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return "\r\n";
  return "\r";
}

void append_with_break(std::string& out, std::string_view text, std::string_view line_break) {
  if (line_break == "\n") {
    out.append(text);
    return;
  }
  for (char c : text) {
    if (c == '\n') {
      out.append(line_break);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::pair<std::size_t, std::size_t> segments(std::string_view slice, std::size_t byte, std::size_t unit,
                                             std::vector<Checkpoint>& checkpoints) {
  std::size_t last = byte;
  std::size_t i = 0;
  while (i < slice.size()) {
    const auto lead = static_cast<unsigned char>(slice[i]);
    std::size_t length = utf8::sequence_length(lead);
    std::size_t count = lead >= 0xF0 ? 2 : 1;
    if (lead == '\r' && i + 1 < slice.size() && slice[i + 1] == '\n') {
      length = 2;
      count = 1;
    }
    i += length;
    byte += length;
    unit += count;
    if (byte - last >= kCheckpointSpacing) {
      checkpoints.emplace_back(byte, unit);
      last = byte;
    }
  }
  return {byte, unit};
}

Result<OffsetMap> OffsetMap::build(std::string_view bytes) {
  if (auto fault = utf8::first_error(bytes)) return fail(fault->text());
  OffsetMap map;
  map.bom = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  map.checkpoints.emplace_back(map.bom, 0);
  const auto [end, units] = segments(bytes.substr(map.bom), map.bom, 0, map.checkpoints);
  map.end = end;
  map.units = units;
  return map;
}

Result<std::size_t> OffsetMap::byte(std::string_view bytes, std::size_t unit) const {
  if (unit > units) return bad_offset();
  auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), unit,
                                [](std::size_t u, const Checkpoint& c) { return u < c.second; });
  auto [at, count] = *std::prev(after);
  while (count < unit && at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      at += 2;
      count += 1;
    } else {
      at += utf8::sequence_length(lead);
      count += lead >= 0xF0 ? 2 : 1;
    }
  }
  if (count != unit) return bad_offset();
  return at;
}

Result<Edited> OffsetMap::edit(std::string_view bytes, const std::vector<files::Edit>& edits) const {
  if (edits.empty()) return Edited{std::string(bytes), *this};

  struct Span {
    std::size_t start, stop;
    std::string_view text;
  };
  std::vector<Span> spans;
  spans.reserve(edits.size());
  std::uint64_t previous_to = 0;
  std::size_t inserted_units = 0;
  std::size_t removed_units = 0;
  for (const auto& e : edits) {
    if (e.from < previous_to || e.to < e.from) return bad_offset();
    auto start = byte(bytes, e.from);
    if (!start) return start.failure();
    auto stop = byte(bytes, e.to);
    if (!stop) return stop.failure();
    spans.push_back({*start, *stop, e.text});
    previous_to = e.to;
    removed_units += e.to - e.from;
    inserted_units += utf8::utf16_length(e.text);
  }

  const std::string_view line_break = line_break_of(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t copied = 0;
  for (const auto& span : spans) {
    out.append(bytes.substr(copied, span.start - copied));
    append_with_break(out, span.text, line_break);
    copied = span.stop;
  }
  out.append(bytes.substr(copied));

  const auto delta = static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(bytes.size());
  const std::size_t first_start = spans.front().start;
  const std::size_t last_stop = spans.back().stop;

  // Restart strictly before the first edit and resume strictly after the last,
  // so that a CR before an edit and an LF after it are paired up anew.
  auto restart = std::lower_bound(checkpoints.begin(), checkpoints.end(), first_start,
                                  [](const Checkpoint& c, std::size_t b) { return c.first < b; });
  if (restart != checkpoints.begin()) --restart;
  auto resume = std::upper_bound(checkpoints.begin(), checkpoints.end(), last_stop,
                                 [](std::size_t b, const Checkpoint& c) { return b < c.first; });

  OffsetMap next;
  next.bom = bom;
  next.checkpoints.assign(checkpoints.begin(), restart + 1);
  const std::size_t resume_byte =
      resume == checkpoints.end() ? out.size() : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(resume->first) + delta);
  const std::string_view rescanned = std::string_view(out).substr(restart->first, resume_byte - restart->first);
  if (auto fault = utf8::first_error(rescanned)) {
    utf8::Error placed = *fault;
    placed.valid_up_to += restart->first;
    return fail(placed.text());
  }
  const auto [scanned_byte, scanned_units] = segments(rescanned, restart->first, restart->second, next.checkpoints);
  if (resume == checkpoints.end()) {
    next.end = scanned_byte;
    next.units = scanned_units;
  } else {
    if (next.checkpoints.back().first != resume_byte) next.checkpoints.emplace_back(resume_byte, scanned_units);
    const auto unit_delta = static_cast<std::ptrdiff_t>(scanned_units) - static_cast<std::ptrdiff_t>(resume->second);
    for (auto later = resume + 1; later != checkpoints.end(); ++later) {
      next.checkpoints.emplace_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(later->first) + delta),
                                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(later->second) + unit_delta));
    }
    next.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(end) + delta);
    next.units = scanned_units + (units - resume->second);
  }

  // A stored lone CR that meets an inserted LF (or an LF that loses the
  // character between it and a CR) turns two of the page's units into one
  // stored break, and every later offset would be off by one. Refuse such a
  // save so the page reads the file again.
  if (next.units != units - removed_units + inserted_units) return fail(std::string(files::kConflict));

  // A file without a mark whose text now starts with U+FEFF (typed or pasted
  // at the start, or left there when what stood before it was deleted) would
  // lose that character to the next reading, which takes those bytes for a
  // mark. A mark before it keeps the character in the text.
  if (bom == 0 && out.starts_with(kByteOrderMark)) {
    out.insert(0, kByteOrderMark);
    next.bom = kByteOrderMark.size();
    for (auto& checkpoint : next.checkpoints) checkpoint.first += kByteOrderMark.size();
    next.end += kByteOrderMark.size();
  }
  return Edited{std::move(out), std::move(next)};
}

}  // namespace velloma::offsets
