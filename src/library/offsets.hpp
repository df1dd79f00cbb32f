// Translation between the page's offsets and the bytes of a stored manuscript.
//
// The page sees a manuscript without its byte-order mark and with every line
// break as LF, and counts in UTF-16 code units. The file keeps its own bytes:
// perhaps a mark, and LF, CR LF or lone CR breaks. An `OffsetMap` answers the
// byte offset of any page offset from checkpoints taken every 4,096 bytes, and
// `OffsetMap::edit` splices the page's edits into the stored bytes without
// touching anything the writer did not edit, rescanning only the edited
// stretch.
//
// Promised: after a successful edit the new bytes, read as the page reads
// them, are exactly the page's text with the edits applied, and the new map is
// the one `build` makes of them; an edit that would make a stored line break
// mean something else (a lone CR meeting an inserted LF) is refused with
// "CONFLICT" and nothing is written. A file without a byte-order mark whose
// text comes to start with U+FEFF gains a mark before it, since the reading
// would otherwise drop that character as a mark; a file with a mark keeps it.
// Threads: values only; no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/result.hpp"

namespace velloma::offsets {

inline constexpr std::string_view kBadOffset = "BAD_OFFSET";
inline constexpr std::size_t kCheckpointSpacing = 4096;

// (byte offset, unit offset), both exact.
using Checkpoint = std::pair<std::size_t, std::size_t>;

struct Edited;

struct OffsetMap {
  std::vector<Checkpoint> checkpoints;
  std::size_t end = 0;
  std::size_t units = 0;
  std::size_t bom = 0;

  static Result<OffsetMap> build(std::string_view bytes);

  // Byte offset of a unit offset; "BAD_OFFSET" past the end or inside a
  // character above U+FFFF.
  Result<std::size_t> byte(std::string_view bytes, std::size_t unit) const;

  // Applies ascending edits (offsets into the text before any of them) to the
  // stored bytes; this map and the bytes stay as they are.
  Result<Edited> edit(std::string_view bytes, const std::vector<files::Edit>& edits) const;

  bool operator==(const OffsetMap&) const = default;
};

struct Edited {
  std::string bytes;
  OffsetMap map;
};

// Scans `slice`, which starts at byte `byte` and unit `unit` of the text,
// appending a checkpoint whenever 4,096 bytes have passed since the last one
// (taken to be at `byte`). Returns the byte and unit offsets at its end.
std::pair<std::size_t, std::size_t> segments(std::string_view slice, std::size_t byte, std::size_t unit,
                                             std::vector<Checkpoint>& checkpoints);

}  // namespace velloma::offsets
