// Small ZIP packages for the DOCX reader's tests, sound or damaged on
// purpose: every field the reader checks can be set to a wrong value.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloma::testing {

inline void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

inline std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// A raw DEFLATE stream (no zlib header) of `count` bytes of `fill`, made in
// pieces so that a large stream costs no buffer of its size; with the CRC-32
// of those bytes.
struct Deflated {
  std::string data;
  std::uint32_t crc = 0;
};

inline Deflated deflate_raw(std::string_view bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return {out, crc_of(bytes)};
}

// After a full flush a deflate stream keeps no history, so the compressed
// form of one piece can be repeated as often as needed and the stream closed
// by another stream's last blocks.
inline Deflated deflate_filled(std::uint64_t count, char fill) {
  const std::string piece(1 << 20, fill);
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string repeated(deflateBound(&stream, piece.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stream.avail_in = static_cast<uInt>(piece.size());
  stream.next_out = reinterpret_cast<Bytef*>(repeated.data());
  stream.avail_out = static_cast<uInt>(repeated.size());
  deflate(&stream, Z_FULL_FLUSH);
  repeated.resize(stream.total_out);
  deflateEnd(&stream);

  Deflated result;
  uLong crc = crc32_z(0, nullptr, 0);
  const std::uint64_t whole = count / piece.size();
  for (std::uint64_t k = 0; k < whole; ++k) {
    result.data += repeated;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
  }
  const std::string_view rest(piece.data(), static_cast<std::size_t>(count % piece.size()));
  result.data += deflate_raw(rest).data;
  result.crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(rest.data()), rest.size()));
  return result;
}

struct ZipEntry {
  std::string name = {};
  std::string content = {};
  std::uint16_t method = 8;  // 8 deflates the content; any other stores it
  // What the central directory records, when it should lie.
  std::optional<std::uint32_t> recorded_crc = {};
  std::optional<std::uint32_t> recorded_size = {};
  std::optional<std::uint32_t> recorded_compressed_size = {};
  // Data to store in place of the content's own (already deflated, say);
  // give its recorded size with it.
  std::optional<Deflated> data = {};
};

// The package: local headers and data, the central directory, the end record,
// then `trailing` (an archive comment, or bytes that pretend to be one).
inline std::string zip(const std::vector<ZipEntry>& entries, std::string_view trailing = {}) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    Deflated data;
    if (entry.data) {
      data = *entry.data;
    } else if (entry.method == 8) {
      data = deflate_raw(entry.content);
    } else {
      data = {entry.content, crc_of(entry.content)};
    }
    const std::uint32_t size =
        entry.recorded_size.value_or(static_cast<std::uint32_t>(entry.data ? 0 : entry.content.size()));
    const std::uint32_t crc = entry.recorded_crc.value_or(data.crc);
    const std::uint32_t compressed =
        entry.recorded_compressed_size.value_or(static_cast<std::uint32_t>(data.data.size()));
    const auto local = static_cast<std::uint32_t>(out.size());

    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, entry.method);
    put32(out, 0);
    put32(out, crc);
    put32(out, compressed);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += data.data;

    put32(directory, 0x02014B50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, entry.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, compressed);
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, local);
    directory += entry.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, static_cast<std::uint32_t>(trailing.size() > 0xFFFF ? 0xFFFF : trailing.size()));
  out += trailing;
  return out;
}

// The main document part around a body of WordprocessingML.
inline std::string document_xml(std::string_view body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
             "<w:body>") +
         std::string(body) + "</w:body></w:document>";
}

inline std::string styles_xml(std::string_view styles) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">") +
         std::string(styles) + "</w:styles>";
}

// A package with a document part and, when given, a style part.
inline std::string docx(std::string_view body, std::optional<std::string_view> styles = std::nullopt) {
  std::vector<ZipEntry> entries{{.name = "word/document.xml", .content = document_xml(body)}};
  if (styles) entries.push_back({.name = "word/styles.xml", .content = styles_xml(*styles)});
  return zip(entries);
}

}  // namespace velloma::testing
