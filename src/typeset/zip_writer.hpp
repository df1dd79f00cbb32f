// A plain ZIP archive built in memory: one local record per entry followed by
// its raw DEFLATE data, then the central directory in the same order, then
// the end record. No directory entries, data descriptors, extra fields or
// comments; every entry is deflated (method 8) at the fastest level, dated
// 1 January 1980 at midnight, so equal entries give equal archives.
//
// Promised: the archive is either whole and readable by any ZIP reader or
// not made at all. Plain ZIP counts sizes and offsets in 32 bits and entries
// and name lengths in 16; an archive that would pass any of these is refused
// with `kTooLarge` rather than written with wrapped fields (there is no ZIP64).
//
// Threads: pure functions; each call owns its compressor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::publish::zip {

inline constexpr std::string_view kTooLarge = "DOCX export too large: a ZIP part or the package would pass 4 GiB";

struct Entry {
  std::string_view name;  // ASCII, "/"-separated, no leading slash
  std::string_view content;
};

// The largest value of a 32-bit size or offset field.
inline constexpr std::uint64_t kFieldLimit = 0xFFFFFFFF;

// The archive of the entries, in their order. `field_limit` lowers the
// largest size or offset accepted, so that tests can reach the refusal
// without gigabytes of content.
Result<std::string> write(std::span<const Entry> entries, std::uint64_t field_limit = kFieldLimit);

}  // namespace velloma::publish::zip
