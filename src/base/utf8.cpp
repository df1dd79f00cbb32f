/*
 * Validates, repairs, converts and trims UTF-8. first_error is the one validator: valid, check and
 * lossy are built on it. The offset and UTF-32 functions do no validation and trust lead bytes for
 * character lengths, so their input should have passed it first. Trimming instead decodes with ICU
 * and stops at a malformed byte.
 */
#include "base/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace velloma::utf8 {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether the second byte of a sequence is allowed after this lead byte; the
// narrow ranges exclude overlong forms, surrogates and values above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  // E0 80 would be an overlong form, ED A0 would begin the surrogate U+D800, F0 80 would be
  // overlong again, and F4 90 would begin U+110000.
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return continuation(second);
  }
}

// Returns 0 for a byte that cannot start a character: continuation bytes, C0 and C1, which could
// only encode ASCII in overlong form, and F5 upwards, which lie beyond U+10FFFF.
std::size_t width_of_lead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string Error::text() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Error> first_error(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      // Copied because the position need not be aligned for a 64-bit read. The mask finds a high
      // bit in any of the eight bytes, so byte order does not matter.
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Three-byte characters whose second byte has no narrower range than
    // any continuation byte: most of Chinese text, in one test.
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < n && continuation(p[i + 1]) &&
        continuation(p[i + 2])) {
      i += 3;
      continue;
    }
    const std::size_t width = width_of_lead(lead);
    if (width == 0) return Error{i, 1};
    // Each following byte is checked in turn; the reported length is the
    // longest prefix that could still have been a valid character.
    for (std::size_t k = 1; k < width; ++k) {
      // Text that ends here was well formed so far, so it counts as incomplete. E2 82 at the end
      // has no length, while E2 82 41 fails at k = 2 and reports two bytes.
      if (i + k >= n) return Error{i, std::nullopt};
      const bool fits = k == 1 ? second_byte_fits(lead, p[i + 1]) : continuation(p[i + k]);
      if (!fits) return Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

bool valid(std::string_view bytes) { return !first_error(bytes).has_value(); }

// On success the result views the caller's bytes, which must outlive it.
Result<std::string_view> check(std::string_view bytes) {
  if (auto error = first_error(bytes)) return fail(error->text());
  return bytes;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (auto fault = first_error(bytes)) {
    out.append(bytes.substr(0, fault->valid_up_to));
    out.append("\xEF\xBF\xBD");
    // Skips the faulty bytes and scans on from there. An incomplete end has no length, so all that
    // is left goes: 61 E2 82 becomes "a" and one U+FFFD. At least one byte is dropped per round,
    // so the loop ends.
    bytes.remove_prefix(fault->valid_up_to + fault->error_len.value_or(bytes.size() - fault->valid_up_to));
  }
  out.append(bytes);
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char b : text) {
    // Counts lead bytes only. Four-byte characters need a surrogate pair: "a", U+20AC and U+1F600
    // take 8 bytes and give 1 + 1 + 2 = 4 units.
    if (!continuation(b)) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::optional<std::size_t> byte_offset(std::string_view text, std::size_t units) {
  std::size_t byte = 0;
  std::size_t count = 0;
  while (count < units) {
    if (byte >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[byte]);
    count += lead >= 0xF0 ? 2 : 1;
    byte += sequence_length(lead);
  }
  // The count overshoots when the offset splits a pair. In "a", U+20AC, U+1F600, offset 2 gives
  // byte 4, but offset 3 takes the count from 2 to 4 and gives none.
  if (count != units) return std::nullopt;
  return byte;
}

std::size_t utf16_offset(std::string_view text, std::size_t byte) {
  // A byte offset past the end is clamped by substr and gives the length of the whole text.
  return utf16_length(text.substr(0, byte));
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = p[i];
    const std::size_t len = sequence_length(lead);
    char32_t c = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    // Each following byte adds six bits: E2 82 AC starts with 2, becomes 82 and then 20AC in hex.
    // The bound on i + k keeps a cut-off last character from reading past the text.
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (p[i + k] & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

// Values are not checked, so the caller must pass scalar values only: a surrogate would be encoded
// as three bytes that first_error rejects.
std::string from_utf32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string_view trim_front(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t next = i;
    UChar32 c;
    // Moves next past one character and makes c negative when it is malformed. i follows only once
    // the character proved to be white space, so the one that stops the loop is kept.
    U8_NEXT(text.data(), next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return text.substr(static_cast<std::size_t>(i));
}

std::string_view trim_back(std::string_view text) {
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t before = end;
    UChar32 c;
    // Moves before back to the start of the preceding character, so a multi-byte space is dropped
    // whole.
    U8_PREV(text.data(), 0, before, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = before;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view text) { return trim_back(trim_front(text)); }

}  // namespace velloma::utf8
