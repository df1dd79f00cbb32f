#include "typeset/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace velloma::publish::zip {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kMidnight = 0;
constexpr std::uint16_t kFirstOf1980 = 0x0021;  // MS-DOS date: day 1, month 1, year 0
constexpr std::uint64_t kShortLimit = 0xFFFF;
constexpr int kFastest = 1;
constexpr int kRawWindowBits = -15;  // negative: a bare RFC 1951 stream, no zlib wrapper
constexpr int kMemoryLevel = 8;

void put16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

void patch32(std::string& out, std::size_t at, std::uint64_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The fields that the local header and the central record share.
void put_common(std::string& out, std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
                std::size_t name_length) {
  put16(out, kVersion);
  put16(out, 0);  // flags: no descriptor, no encryption, no UTF-8 name flag
  put16(out, kDeflated);
  put16(out, kMidnight);
  put16(out, kFirstOf1980);
  put32(out, crc);
  put32(out, compressed);
  put32(out, size);
  put16(out, name_length);
  put16(out, 0);  // extra field length
}

std::uint32_t crc_of(std::string_view content) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

std::string zlib_text(const z_stream& stream, int code) { return stream.msg ? stream.msg : zError(code); }

// Appends the content as one raw DEFLATE stream; returns its length. The
// content fits zlib's 32-bit input count, since larger content is refused
// before; the output may not, so it is taken in pieces.
Result<std::uint64_t> deflate_into(std::string& out, std::string_view content) {
  static_assert(std::numeric_limits<uInt>::max() >= kFieldLimit);
  z_stream stream{};
  if (const int code = deflateInit2(&stream, kFastest, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
      code != Z_OK) {
    return fail(zlib_text(stream, code));
  }
  const std::size_t start = out.size();
  // Room for the worst case, so that one finishing call ends the stream.
  out.resize(start + deflateBound(&stream, content.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  std::size_t used = start;
  int code = Z_OK;
  while (code == Z_OK && used < out.size()) {
    const std::size_t room = std::min<std::size_t>(out.size() - used, std::numeric_limits<uInt>::max());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(room);
    code = deflate(&stream, Z_FINISH);
    used += room - stream.avail_out;
  }
  const std::string text = code == Z_STREAM_END ? std::string() : zlib_text(stream, code);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) {
    out.resize(start);
    return fail(text);
  }
  out.resize(used);
  return static_cast<std::uint64_t>(used - start);
}

}  // namespace

Result<std::string> write(std::span<const Entry> entries, std::uint64_t field_limit) {
  const std::uint64_t limit = std::min(field_limit, kFieldLimit);
  if (entries.size() > kShortLimit) return fail(std::string(kTooLarge));

  std::string package;
  std::string directory;
  for (const Entry& entry : entries) {
    if (entry.name.size() > kShortLimit || entry.content.size() > limit) return fail(std::string(kTooLarge));
    const std::uint32_t crc = crc_of(entry.content);
    const std::uint64_t offset = package.size();
    // Every offset and compressed size lies below the central directory's
    // offset, checked at the end; this only stops before compressing more.
    if (offset > limit) return fail(std::string(kTooLarge));

    put32(package, kLocalSignature);
    const std::size_t compressed_at = package.size() + 14;
    put_common(package, crc, 0, entry.content.size(), entry.name.size());
    package += entry.name;
    auto compressed = deflate_into(package, entry.content);
    if (!compressed) return compressed.failure();
    patch32(package, compressed_at, *compressed);

    put32(directory, kCentralSignature);
    put16(directory, kVersion);
    put_common(directory, crc, *compressed, entry.content.size(), entry.name.size());
    put16(directory, 0);  // file comment length
    put16(directory, 0);  // disk number start
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }

  const std::uint64_t directory_offset = package.size();
  if (directory_offset > limit || directory.size() > limit) return fail(std::string(kTooLarge));
  package += directory;
  put32(package, kEndSignature);
  put16(package, 0);  // this disk
  put16(package, 0);  // disk of the central directory
  put16(package, entries.size());
  put16(package, entries.size());
  put32(package, directory.size());
  put32(package, directory_offset);
  put16(package, 0);  // comment length
  return package;
}

}  // namespace velloma::publish::zip
