/*
 * Extracts one named part from a ZIP package held in memory and returns it as checked UTF-8 text.
 * `unzip_xml` searches backwards for the end record, walks the central directory from there and
 * hands the matching record to `read_entry`, which finds the data through the local header and
 * copies or inflates it. Numbers from the package are read through `u16at` and `u32at`, which
 * refuse to read past its end, and offsets are summed in 64 bits so that they cannot wrap. A name
 * that is not listed gives an empty optional, not a failure.
 */
#include "typeset/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace velloma::publish {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kDirectorySignature = 0x02014B50;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// The first buffer for an inflated part; it doubles from here as output
// arrives, so a small stream that claims a large size costs little.
constexpr std::size_t kFirstInflateBuffer = 64 * 1024;

Failure failure(std::string_view text) { return fail(std::string(text)); }

bool inside(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
  // Subtracting after the first test avoids `offset + length`, which could wrap for a huge value
  // and pass.
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// Inflates one raw DEFLATE stream, stopping once `limit` bytes are out. A
// stream that stops before its end leaves what it produced for the caller's
// length and CRC checks to judge.
Result<std::string> inflate_raw(std::string_view input, std::size_t limit) {
  z_stream stream{};
  // Negative window bits tell zlib to expect bare DEFLATE data, without its own header and
  // trailer, which is how ZIP stores it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return failure(stream.msg ? stream.msg : kCorruptDeflate);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());

  std::string out;
  out.resize(std::min(limit, kFirstInflateBuffer));
  std::size_t produced = 0;
  int status = Z_OK;
  while (produced < limit) {
    // For a limit of 200001 the buffer grows 65536, 131072, 200001, the last step cut to the
    // limit.
    if (produced == out.size()) out.resize(std::min(limit, out.size() * 2));
    // zlib counts output room in a `uInt`, so a larger remainder is offered in portions.
    const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT32_MAX);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    // Z_BUF_ERROR: no progress is possible, so the input ran out.
    if (status == Z_STREAM_END || status == Z_BUF_ERROR) break;
    if (status != Z_OK) {
      std::string reason = stream.msg ? stream.msg : std::string(kCorruptDeflate);
      inflateEnd(&stream);
      return fail(std::move(reason));
    }
  }
  inflateEnd(&stream);
  out.resize(produced);
  return out;
}

std::uint32_t crc32_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The entry whose central directory record starts at `record`.
Result<std::optional<std::string>> read_entry(std::string_view package, std::uint64_t record) {
  // Method, CRC and sizes come from the central record, because a local header may leave its CRC
  // and sizes zero when the archive was written as a stream.
  const auto method = u16at(package, record + 10);
  const auto crc = u32at(package, record + 16);
  const auto compressed = u32at(package, record + 20);
  const auto size = u32at(package, record + 24);
  if (!method || !crc || !compressed || !size) return failure(kInvalidZip);
  // Refused before any output is allocated.
  if (*size > kMaxPartSize) return failure(kSectionTooLarge);

  const auto local = u32at(package, record + 42);
  if (!local) return local.failure();
  // The local header has its own name and extra lengths, and the extra field often differs from
  // the central one, so the data start must be worked out from these.
  const auto name_length = u16at(package, std::uint64_t{*local} + 26);
  if (!name_length) return name_length.failure();
  const auto extra_length = u16at(package, std::uint64_t{*local} + 28);
  if (!extra_length) return extra_length.failure();
  const std::uint64_t start = std::uint64_t{*local} + 30 + *name_length + *extra_length;
  if (!inside(package, start, *compressed)) return failure(kTruncated);
  const std::string_view data = package.substr(start, *compressed);

  std::string out;
  if (*method == kStored) {
    // Copied only when the length already matches, so a stored entry never
    // costs more than its recorded size.
    if (data.size() != *size) return failure(kChecksumMismatch);
    out.assign(data);
  } else if (*method == kDeflated) {
    // The one byte beyond the recorded size exposes a stream that is too long: for a size of 100,
    // output stops at 101 bytes and the length check below fails. It also keeps the limit above
    // zero for an empty part.
    auto inflated = inflate_raw(data, std::size_t{*size} + 1);
    if (!inflated) return inflated.failure();
    out = std::move(*inflated);
  } else {
    return failure(kUnsupportedCompression);
  }
  if (out.size() != *size) return failure(kChecksumMismatch);
  if (crc32_of(out) != *crc) return failure(kChecksumMismatch);
  if (auto fault = utf8::first_error(out)) return fail(fault->text());
  return std::optional<std::string>(std::move(out));
}

}  // namespace

Result<std::uint16_t> u16at(std::string_view bytes, std::uint64_t offset) {
  if (!inside(bytes, offset, 2)) return failure(kInvalidZip);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  // ZIP numbers are little-endian: bytes 34 12 give 0x1234. Reading byte by byte works at odd
  // offsets and on any host.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

Result<std::uint32_t> u32at(std::string_view bytes, std::uint64_t offset) {
  if (!inside(bytes, offset, 4)) return failure(kInvalidZip);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  // Each byte is widened to unsigned first, since shifting a promoted `int` by 24 could reach its
  // sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

Result<std::optional<std::string>> unzip_xml(std::string_view package, std::string_view name) {
  if (package.size() < 4) return failure(kInvalidContainer);

  // The highest signature in the window wins, as a comment can hold any bytes.
  const std::uint64_t lowest = package.size() > kEndSearchWindow ? package.size() - kEndSearchWindow : 0;
  std::optional<std::uint64_t> end;
  for (std::uint64_t at = package.size() - 4;; --at) {
    // Read without a check: `at` starts four bytes before the end and only falls, so the read is
    // always inside.
    if (*u32at(package, at) == kEndSignature) {
      end = at;
      break;
    }
    // The loop ends here, before the decrement, because an unsigned `at` would wrap below 0 and a
    // condition in the loop head could not catch that.
    if (at == lowest) break;
  }
  if (!end) return failure(kInvalidContainer);

  const auto entries = u16at(package, *end + 10);
  const auto directory = u32at(package, *end + 16);
  if (!entries || !directory) return failure(kInvalidZip);

  std::uint64_t record = *directory;
  for (std::uint32_t index = 0; index < *entries; ++index) {
    const auto signature = u32at(package, record);
    if (!signature || *signature != kDirectorySignature) return failure(kInvalidDirectory);
    const auto name_length = u16at(package, record + 28);
    const auto extra_length = u16at(package, record + 30);
    const auto comment_length = u16at(package, record + 32);
    if (!name_length || !extra_length || !comment_length) return failure(kInvalidZip);
    if (!inside(package, record + 46, *name_length)) return failure(kInvalidFilename);
    // Names are compared byte for byte, case included, and the first match wins over a later
    // duplicate.
    if (package.substr(record + 46, *name_length) == name) return read_entry(package, record);
    // A record is 46 fixed bytes and three variable fields: one at 1000 with a 17-byte name and
    // nothing else is followed by the next at 1063.
    record += 46 + std::uint64_t{*name_length} + *extra_length + *comment_length;
  }
  return std::optional<std::string>();
}

}  // namespace velloma::publish
