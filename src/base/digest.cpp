/*
 * Hashes bytes with BLAKE3 and returns the result as hexadecimal text, in one call or piece by
 * piece. The one-call form runs through a `Hasher` too, so equal bytes give equal text however
 * they were split.
 */
#include "base/digest.hpp"

#include <array>
#include <cstdint>

namespace velloma::digest {

namespace {

std::string to_hex(const std::array<std::uint8_t, BLAKE3_OUT_LEN>& raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(raw.size() * 2, '0');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // High nibble first: 0xA7 becomes "a7".
    out[2 * i] = kDigits[raw[i] >> 4];
    out[2 * i + 1] = kDigits[raw[i] & 0x0F];
  }
  return out;
}

}  // namespace

Hasher::Hasher() { blake3_hasher_init(&state_); }

void Hasher::update(std::string_view bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }

std::string Hasher::hex() const {
  std::array<std::uint8_t, BLAKE3_OUT_LEN> raw{};
  blake3_hasher_finalize(&state_, raw.data(), raw.size());
  return to_hex(raw);
}

std::string hex(std::string_view bytes) {
  Hasher hasher;
  hasher.update(bytes);
  return hasher.hex();
}

}  // namespace velloma::digest
