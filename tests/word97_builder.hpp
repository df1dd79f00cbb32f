// Small Word 97 documents for the text reader's tests: the two streams as the
// file format lays them out, built from pieces of text, and the compound
// file that holds them, written by libgsf.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloma::testing::word97 {

inline void put16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

inline void put32(std::string& out, std::size_t at, std::uint32_t value) {
  put16(out, at, value & 0xFFFF);
  put16(out, at + 2, value >> 16);
}

inline std::string utf16le(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// Where the pieces' text starts in the document stream, and where the one
// formatted disk page of paragraph properties lies (page 4).
inline constexpr std::uint32_t kTextAt = 1024;
inline constexpr std::uint32_t kPage = 4;
// Where the FIB keeps the main text's length and the Clx's place.
inline constexpr std::size_t kTextCharsAt = 64 + 4 * 3;
inline constexpr std::size_t kClxAt = 154 + 8 * 33;
inline constexpr std::uint32_t kCompressed = 0x40000000;

struct Piece {
  std::string bytes;  // as stored: one byte a character, or UTF-16LE
  bool compressed = true;
};

// A paragraph run of the formatted disk page: the stream offsets it covers
// and its property list (istd first), empty for none.
struct ParagraphRun {
  std::uint32_t end = 0;
  std::string grpprl;
};

struct Streams {
  std::string document;
  std::string table;
};

// Puts a Clx holding `prefix_records` and then the piece table of
// `positions` (one more than pieces) and each piece's stored offset `fcs`
// at the start of the table stream, after 16 bytes of nothing.
inline void set_clx(Streams& out, const std::vector<std::uint32_t>& positions, const std::vector<std::uint32_t>& fcs,
                    std::string prefix_records = {}) {
  std::string table(4 * positions.size() + 8 * fcs.size(), '\0');
  for (std::size_t k = 0; k < positions.size(); ++k) put32(table, 4 * k, positions[k]);
  for (std::size_t k = 0; k < fcs.size(); ++k) put32(table, 4 * positions.size() + 8 * k + 2, fcs[k]);
  std::string clx = std::move(prefix_records);
  clx.push_back('\x02');
  clx.resize(clx.size() + 4);
  put32(clx, clx.size() - 4, static_cast<std::uint32_t>(table.size()));
  clx += table;
  out.table = std::string(16, '\0') + clx;
  put32(out.document, kClxAt, 16);
  put32(out.document, kClxAt + 4, static_cast<std::uint32_t>(clx.size()));
}

// The two streams of a document made of `pieces`, with `text_chars` main
// text characters (all of them when 0).
inline Streams build(const std::vector<Piece>& pieces, std::uint32_t text_chars = 0,
                     const std::vector<ParagraphRun>& runs = {}, std::uint16_t version = 0x00C1,
                     std::uint16_t flags = 0, std::string prefix_records = {}) {
  Streams out;
  out.document.assign(kPage * 512 + 512, '\0');
  put16(out.document, 0, 0xA5EC);
  put16(out.document, 2, version);
  put16(out.document, 0x0A, flags);
  put16(out.document, 32, 14);       // csw
  put16(out.document, 62, 22);       // cslw
  put16(out.document, 152, 0x005D);  // cbRgFcLcb

  std::vector<std::uint32_t> positions{0};
  std::vector<std::uint32_t> fcs;
  std::uint32_t cp = 0;
  std::uint32_t at = kTextAt;
  for (const Piece& piece : pieces) {
    out.document.replace(at, piece.bytes.size(), piece.bytes);
    cp += static_cast<std::uint32_t>(piece.compressed ? piece.bytes.size() : piece.bytes.size() / 2);
    positions.push_back(cp);
    fcs.push_back(piece.compressed ? (at * 2) | kCompressed : at);
    at += static_cast<std::uint32_t>(piece.bytes.size());
  }
  put32(out.document, kTextCharsAt, text_chars ? text_chars : cp);
  set_clx(out, positions, fcs, std::move(prefix_records));

  if (!runs.empty()) {
    std::string& page = out.document;
    const std::size_t base = kPage * 512;
    const std::size_t count = runs.size();
    put32(page, base, kTextAt);
    std::size_t papx_at = 256;
    for (std::size_t k = 0; k < count; ++k) {
      put32(page, base + 4 * (k + 1), runs[k].end);
      if (runs[k].grpprl.empty()) continue;
      page[base + 4 * (count + 1) + 13 * k] = static_cast<char>(papx_at / 2);
      const std::string& list = runs[k].grpprl;
      if (list.size() % 2 == 1) {
        page[base + papx_at] = static_cast<char>((list.size() + 1) / 2);
        page.replace(base + papx_at + 1, list.size(), list);
      } else {
        page[base + papx_at] = 0;
        page[base + papx_at + 1] = static_cast<char>(list.size() / 2);
        page.replace(base + papx_at + 2, list.size(), list);
      }
      papx_at += 64;
    }
    page[base + 511] = static_cast<char>(count);

    std::string bins(12, '\0');
    put32(bins, 0, kTextAt);
    put32(bins, 4, runs.back().end);
    put32(bins, 8, kPage);
    put32(out.document, 154 + 8 * 13, static_cast<std::uint32_t>(out.table.size()));
    put32(out.document, 154 + 8 * 13 + 4, 12);
    out.table += bins;
  }
  return out;
}

// A document whose piece table lists `times` pieces that all point at the
// same stored `text` (one byte a character): small streams, a long text.
inline Streams repeated(const std::string& text, std::uint32_t times) {
  Streams out = build({{text}});
  const auto chars = static_cast<std::uint32_t>(text.size());
  std::vector<std::uint32_t> positions;
  for (std::uint32_t k = 0; k <= times; ++k) positions.push_back(k * chars);
  put32(out.document, kTextCharsAt, times * chars);
  set_clx(out, positions, std::vector<std::uint32_t>(times, (kTextAt * 2) | kCompressed));
  return out;
}

// The compound file of a document: "WordDocument" and the table stream its
// FIB names ("1Table" when flag 0x0200 is set, else "0Table").
inline std::string compound_file(const Streams& streams) {
  const bool table_one = (static_cast<unsigned char>(streams.document[0x0B]) & 0x02) != 0;
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* container = gsf_outfile_msole_new(sink);
  const std::pair<const char*, const std::string*> children[] = {
      {"WordDocument", &streams.document}, {table_one ? "1Table" : "0Table", &streams.table}};
  for (const auto& [name, bytes] : children) {
    GsfOutput* child = gsf_outfile_new_child(container, name, FALSE);
    gsf_output_write(child, bytes->size(), reinterpret_cast<const guint8*>(bytes->data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(container));
  g_object_unref(container);
  const auto* data = reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink)));
  std::string file(data, static_cast<std::size_t>(gsf_output_size(sink)));
  g_object_unref(sink);
  return file;
}

}  // namespace velloma::testing::word97
