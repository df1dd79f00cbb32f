// A ZIP reader for tests, independent of the writer: it follows the end
// record to the central directory, reads every record there and the local
// header it points to, and inflates each entry with zlib. Any disagreement
// with the format is a failed expectation.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloma::test {

// Everything but content is copied from the entry's central directory record. content comes from
// the data that follows the local header.
struct ZipEntry {
  std::string name;
  std::uint64_t local_offset = 0;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::string content;  // inflated
};

// Entries keep the directory's order, and duplicate names are kept. The offset and size are the
// end record's own figures.
struct ZipArchive {
  std::vector<ZipEntry> entries;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_size = 0;
};

// Reads from the highest byte down, so the bytes 50 4B 05 06 give 0x06054B50. width may be at most
// 4, as more would shift the high bytes out. A position past the end makes at() throw
// std::out_of_range instead of reading outside the view.
inline std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + k));
  return value;
}

inline std::string inflated(std::string_view data, std::size_t size) {
  // The buffer is exactly the recorded size, so a stream that holds more cannot reach
  // Z_STREAM_END.
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate, which is how ZIP stores it: no zlib header and no
  // checksum trailer. The checksum is therefore left to read_zip.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&stream, Z_FINISH);
  EXPECT_EQ(code, Z_STREAM_END) << "raw deflate stream does not end where its sizes say";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the deflate stream";
  // Drops what was not filled: with a size of 10 and 7 bytes produced, avail_out is 3 and 7 bytes
  // remain. read_zip then reports the size mismatch.
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

inline ZipArchive read_zip(std::string_view zip) {
  ZipArchive archive;
  constexpr std::size_t kEndSize = 22;
  if (zip.size() < kEndSize) {
    ADD_FAILURE() << "too short for an end record";
    return archive;
  }
  // The end record is taken from the last 22 bytes with no search backwards, so an archive with a
  // trailing comment fails at the signature.
  const std::size_t end = zip.size() - kEndSize;
  EXPECT_EQ(le(zip, end, 4), 0x06054B50u);
  EXPECT_EQ(le(zip, end + 4, 2), 0u);
  EXPECT_EQ(le(zip, end + 6, 2), 0u);
  const std::uint32_t count = le(zip, end + 10, 2);
  EXPECT_EQ(le(zip, end + 8, 2), count);
  archive.directory_size = le(zip, end + 12, 4);
  archive.directory_offset = le(zip, end + 16, 4);
  EXPECT_EQ(le(zip, end + 20, 2), 0u) << "archive comment";
  EXPECT_EQ(archive.directory_offset + archive.directory_size, end) << "directory must end at the end record";

  std::size_t at = archive.directory_offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    ZipEntry e;
    EXPECT_EQ(le(zip, at, 4), 0x02014B50u);
    e.version_made_by = le(zip, at + 4, 2);
    e.version_needed = le(zip, at + 6, 2);
    e.flags = le(zip, at + 8, 2);
    e.method = le(zip, at + 10, 2);
    e.time = le(zip, at + 12, 2);
    e.date = le(zip, at + 14, 2);
    e.crc = le(zip, at + 16, 4);
    e.compressed_size = le(zip, at + 20, 4);
    e.size = le(zip, at + 24, 4);
    const std::size_t name_length = le(zip, at + 28, 2);
    EXPECT_EQ(le(zip, at + 30, 2), 0u) << "extra field";
    EXPECT_EQ(le(zip, at + 32, 2), 0u) << "file comment";
    EXPECT_EQ(le(zip, at + 34, 2), 0u);
    EXPECT_EQ(le(zip, at + 36, 2), 0u);
    EXPECT_EQ(le(zip, at + 38, 4), 0u);
    e.local_offset = le(zip, at + 42, 4);
    e.name = std::string(zip.substr(at + 46, name_length));
    // Only the name's length is added to the fixed 46 bytes, because the extra field and comment
    // are expected to be empty.
    at += 46 + name_length;

    // The local header repeats the common block byte for byte.
    const std::size_t local = e.local_offset;
    EXPECT_EQ(le(zip, local, 4), 0x04034B50u) << e.name;
    const std::size_t central = at - 46 - name_length;
    // The central record has version_made_by at offset 4, which the local header lacks, so the
    // same 26 bytes start at 6 there and at 4 here. They run from the version needed to the extra
    // field's length.
    EXPECT_EQ(zip.substr(local + 4, 26), zip.substr(central + 6, 26)) << e.name;
    EXPECT_EQ(zip.substr(local + 30, name_length), e.name);
    const std::string_view data = zip.substr(local + 30 + name_length, e.compressed_size);
    // The method is not consulted: the data of every entry goes through inflate.
    e.content = inflated(data, e.size);
    EXPECT_EQ(e.content.size(), e.size) << e.name;
    EXPECT_EQ(crc32_z(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size()), e.crc) << e.name;
    archive.entries.push_back(std::move(e));
  }
  EXPECT_EQ(at, end) << "records after the central directory";
  return archive;
}

// Returns a copy of the first exact match. A missing name fails the test and yields an empty
// string, just as an empty entry would.
inline std::string entry_content(const ZipArchive& archive, std::string_view name) {
  for (const auto& e : archive.entries) {
    if (e.name == name) return e.content;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

}  // namespace velloma::test
