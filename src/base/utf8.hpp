// UTF-8 validation with the core's fixed error texts, and conversions between
// byte offsets of UTF-8 text and the UTF-16 code-unit offsets the page uses.
//
// The error texts name the length of the bad sequence and where valid text
// ends, so a writer can find the damage; they are shown to the writer as is.
// The offset helpers count raw characters only: line-break normalisation is
// the offset map's business.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::utf8 {

// U+FEFF encoded: at the very start of a file, the byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence (1 to 3), or none when the text ends in the
  // middle of a character.
  std::optional<std::size_t> error_len;

  std::string text() const;
};

// The first fault in the bytes, or none when they are valid UTF-8.
std::optional<Error> first_error(std::string_view bytes);

bool valid(std::string_view bytes);

// The bytes themselves when valid, else the fault's text.
Result<std::string_view> check(std::string_view bytes);

// Length of an encoded character from its lead byte (1 for any byte that does
// not start a multi-byte character).
inline std::size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);

// Byte offset of a UTF-16 offset in valid UTF-8 text; none when the offset is
// past the end or falls between the two halves of a surrogate pair.
std::optional<std::size_t> byte_offset(std::string_view text, std::size_t units);

// UTF-16 offset of a byte offset that lies on a character boundary.
std::size_t utf16_offset(std::string_view text, std::size_t byte);

// Decodes valid UTF-8 into scalar values, and back.
std::u32string to_utf32(std::string_view text);
std::string from_utf32(std::u32string_view text);

// Unicode White_Space trimmed from both ends of the text, or from one. A
// byte that is not UTF-8 ends the trimming there.
std::string_view trim(std::string_view text);
std::string_view trim_front(std::string_view text);
std::string_view trim_back(std::string_view text);

}  // namespace velloma::utf8
