/*
 * Checks the one-shot `hex` against a known digest and the b3sum program, then the piecewise
 * `Hasher` against `hex`.
 */
#include "base/digest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace velloma::digest {
namespace {

// The published digest of zero bytes.
constexpr std::string_view kEmpty = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

// Returns the 64 hex digits b3sum prints, or empty text when it could not be run or printed less.
std::string b3sum_of(const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / "velloma-digest-test.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("b3sum --no-names " + path.string()).c_str(), "r"), ::pclose);
  std::string out(64, '\0');
  const bool read = pipe && std::fread(out.data(), 1, out.size(), pipe.get()) == out.size();
  std::filesystem::remove(path);
  return read ? out : std::string();
}

TEST(Digest, EmptyInput) { EXPECT_EQ(hex(""), kEmpty); }

TEST(Digest, AgreesWithB3sumAcrossChunkAndSimdBoundaries) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  for (std::size_t size : {1u, 1023u, 1024u, 1025u, 64u * 1024u + 7u, 3u * 1024u * 1024u + 1u}) {
    std::string bytes(size, '\0');
    // `i * 31` repeats every 256 bytes, which would make all 1024-byte chunks alike; `i / 251`
    // tells them apart. Byte 0 is 0 and byte 1024 is 4.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    EXPECT_EQ(hex(bytes), b3sum_of(bytes)) << size << " bytes";
  }
}

TEST(Digest, StreamingEqualsOneShot) {
  std::string bytes(200000, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  Hasher hasher;
  // Pieces of 777 bytes cross the chunk boundaries at changing places; `substr` cuts the last to
  // 311.
  for (std::size_t at = 0; at < bytes.size(); at += 777) hasher.update(std::string_view(bytes).substr(at, 777));
  EXPECT_EQ(hasher.hex(), hex(bytes));
}

TEST(Digest, ByteOrderMarkChangesTheRevision) {
  // Split literal: the "c" of "chapter" would otherwise join the hex escape.
  EXPECT_NE(hex("\xEF\xBB\xBF" "chapter"), hex("chapter"));
}

}  // namespace
}  // namespace velloma::digest
