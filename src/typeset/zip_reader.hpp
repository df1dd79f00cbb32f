// Fetching one named part of a ZIP package as text, for reading DOCX files.
//
// Follows the central directory only: the end record is looked for in the
// last 65,557 bytes, each entry's size, method and CRC-32 come from its
// directory record, and only stored and deflated entries are understood. A
// part is handed out only after its length and CRC-32 match the record and
// its bytes are valid UTF-8. Every field read is bounds-checked against the
// package; no declared size is trusted for allocation: a deflated part grows
// its buffer as it inflates and is stopped one byte past its recorded size,
// and never past 192 MiB and one byte.
//
// Not promised: ZIP64, split archives, encryption, data descriptors (sizes
// come from the directory, so these are simply never consulted).
// Threads: pure functions over borrowed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/import_limits.hpp"
#include "base/result.hpp"

namespace velloma::publish {

inline constexpr std::string_view kInvalidZip = "Invalid ZIP";
inline constexpr std::string_view kInvalidContainer = "Invalid DOCX container";
inline constexpr std::string_view kInvalidDirectory = "Invalid DOCX directory";
inline constexpr std::string_view kInvalidFilename = "Invalid DOCX filename";
inline constexpr std::string_view kSectionTooLarge = "DOCX section too large";
inline constexpr std::string_view kTruncated = "Truncated DOCX";
inline constexpr std::string_view kUnsupportedCompression = "Unsupported DOCX compression";
inline constexpr std::string_view kChecksumMismatch = "DOCX checksum mismatch";
// Said when a deflate stream is damaged and the decompressor gives no reason.
inline constexpr std::string_view kCorruptDeflate = "corrupt deflate stream";

// The largest part read: 192 MiB, the most text one imported file may give.
inline constexpr std::uint64_t kMaxPartSize = import_limits::kLargestText;
// The end record (22 bytes) plus the longest archive comment.
inline constexpr std::uint64_t kEndSearchWindow = 65'557;

// The little-endian value at `offset`; "Invalid ZIP" when the field does not
// lie wholly inside the bytes.
Result<std::uint16_t> u16at(std::string_view bytes, std::uint64_t offset);
Result<std::uint32_t> u32at(std::string_view bytes, std::uint64_t offset);

// The content of the entry named exactly `name` (bytes compared as they are:
// case and slashes count), none when the package has no such entry, or the
// reason the package cannot be trusted.
Result<std::optional<std::string>> unzip_xml(std::string_view package, std::string_view name);

}  // namespace velloma::publish
