#include "word97_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velloma::shim::word97 {
namespace {

void put16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string& out, std::size_t at, std::uint32_t value) {
  put16(out, at, value & 0xFFFF);
  put16(out, at + 2, value >> 16);
}

std::string utf16le(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// Where the pieces' text starts in the document stream, and where the one
// formatted disk page of paragraph properties lies (page 4).
constexpr std::uint32_t kTextAt = 1024;
constexpr std::uint32_t kPage = 4;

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

// The two streams of a document made of `pieces`, with `text_chars` main
// text characters (all of them when 0).
struct Streams {
  std::string document;
  std::string table;
};

Streams build(const std::vector<Piece>& pieces, std::uint32_t text_chars = 0,
              const std::vector<ParagraphRun>& runs = {}, std::uint16_t version = 0x00C1, std::uint16_t flags = 0,
              std::string prefix_records = {}) {
  Streams out;
  out.document.assign(kPage * 512 + 512, '\0');
  put16(out.document, 0, 0xA5EC);
  put16(out.document, 2, version);
  put16(out.document, 0x0A, flags);
  put16(out.document, 32, 14);       // csw
  put16(out.document, 62, 22);       // cslw
  put16(out.document, 152, 0x005D);  // cbRgFcLcb

  std::string positions;
  std::string descriptors;
  std::uint32_t cp = 0;
  std::uint32_t at = kTextAt;
  positions.resize(4);
  put32(positions, 0, 0);
  for (const Piece& piece : pieces) {
    out.document.replace(at, piece.bytes.size(), piece.bytes);
    cp += static_cast<std::uint32_t>(piece.compressed ? piece.bytes.size() : piece.bytes.size() / 2);
    positions.resize(positions.size() + 4);
    put32(positions, positions.size() - 4, cp);
    std::string descriptor(8, '\0');
    put32(descriptor, 2, piece.compressed ? (at * 2) | 0x40000000 : at);
    descriptors += descriptor;
    at += static_cast<std::uint32_t>(piece.bytes.size());
  }
  put32(out.document, 64 + 4 * 3, text_chars ? text_chars : cp);

  std::string clx = std::move(prefix_records);
  clx.push_back('\x02');
  clx.resize(clx.size() + 4);
  put32(clx, clx.size() - 4, static_cast<std::uint32_t>(positions.size() + descriptors.size()));
  clx += positions + descriptors;
  out.table = std::string(16, '\0') + clx;
  put32(out.document, 154 + 8 * 33, 16);
  put32(out.document, 154 + 8 * 33 + 4, static_cast<std::uint32_t>(clx.size()));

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

std::optional<std::string> text_of(const Streams& streams) {
  const auto fib = read_fib(streams.document);
  if (!fib) return std::nullopt;
  return main_text(streams.document, streams.table, *fib);
}

// Istd 0, then the row-end flag, as a plain list and behind a table
// definition whose operand carries its own two-byte length.
const std::string kRowEnd("\0\0\x17\x24\x01", 5);
const std::string kRowEndAfterTable("\0\0\x08\xD6\x04\x00\x01\x02\x03\x17\x24\x01", 12);
const std::string kInTable("\0\0\x16\x24\x01", 5);

struct TextCase {
  std::string_view name;
  Streams streams;
  std::optional<std::string> expected;  // none: refused
};

std::vector<TextCase> text_cases() {
  return {
      {"compressed text in code page 1252",
       build({{"\x93Quoted\x94 \x80" "5\x85\rNext\r"}}),
       "\u201cQuoted\u201d \u20ac5\u2026\nNext\n"},
      {"UTF-16 text with a character beyond the basic plane",
       build({{utf16le(u"第一章\r\U00020000\r"), false}}),
       "第一章\n\U00020000\n"},
      {"pieces of both kinds in order", build({{"abc"}, {utf16le(u"中文"), false}, {"\r"}}), "abc中文\n"},
      {"only the main text, not what follows it", build({{"Main\r"}, {"Footnote\r"}}, 5), "Main\n"},
      {"the main text ending inside a piece", build({{"Main\rFootnote"}}, 3), "Mai"},
      {"field code dropped, result kept", build({{"See \x13 HYPERLINK \"x\" \x14the notes\x15.\r"}}), "See the notes.\n"},
      {"nested fields", build({{"\x13 IF \x13 PAGE \x14" "1\x15 \x14outer\x15|\x13 TOC \x15|\r"}}), "outer||\n"},
      {"breaks, tabs, hyphens and objects",
       build({{"a\x0b" "b\x0c" "c\x0e" "d\te\x1e" "f\x1fg\x01\x08h\r"}}),
       "a\nb\nc\nd\te\u2011fgh\n"},
      {"cell marks without paragraph properties", build({{"a\x07" "b\x07\x07"}}), "a\tb\t\t"},
      {"a row end ends the line",
       build({{"a\x07" "b\x07\x07" "c\x07" "\x07\x07" "after\r"}}, 0,
             {{kTextAt + 2, {}}, {kTextAt + 4, {}}, {kTextAt + 5, kRowEnd}, {kTextAt + 7, {}},
              {kTextAt + 8, {}}, {kTextAt + 9, kRowEndAfterTable}, {kTextAt + 15, kInTable}}),
       "a\tb\nc\t\nafter\n"},
      {"property records before the piece table",
       build({{"x"}}, 0, {}, 0x00C1, 0, std::string("\x01\x03\x00\x01\x02\x03", 6)),
       "x"},
      {"a piece beyond the stream", [] {
         Streams s = build({{"abc"}});
         s.document.resize(kTextAt + 2);
         return s;
       }(), std::nullopt},
      {"an unknown record in the Clx", build({{"x"}}, 0, {}, 0x00C1, 0, std::string("\x05", 1)), std::nullopt},
      {"a property record of negative size",
       build({{"x"}}, 0, {}, 0x00C1, 0, std::string("\x01\xff\xff", 3)), std::nullopt},
      {"the Clx beyond the table stream", [] {
         Streams s = build({{"abc"}});
         s.table.resize(20);
         return s;
       }(), std::nullopt},
      {"a lone high surrogate", build({{utf16le(u"a\xD800" "b"), false}}), std::nullopt},
      {"a lone low surrogate", build({{utf16le(u"a\xDC00"), false}}), std::nullopt},
      {"a high surrogate at the very end", build({{utf16le(u"a\xD800"), false}}), std::nullopt},
      {"pieces whose positions go backwards", [] {
         Streams s = build({{"abc"}, {"def"}});
         const std::size_t clx = 16;
         put32(s.table, clx + 5 + 4, 7);  // the first piece now ends after the second
         return s;
       }(), std::nullopt},
  };
}

TEST(Word97Text, MainTextOfPieceTables) {
  for (const TextCase& c : text_cases()) {
    const auto text = text_of(c.streams);
    if (c.expected) {
      ASSERT_TRUE(text) << c.name;
      EXPECT_EQ(*text, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(text) << c.name << ": " << text.value_or("");
    }
  }
}

struct FibCase {
  std::string_view name;
  std::uint16_t version;
  std::uint16_t flags;
  bool readable;
};

const FibCase kFibs[] = {
    {"Word 97", 0x00C1, 0, true},
    {"a later version", 0x0101, 0, true},
    {"Word 95", 0x0068, 0, false},
    {"Word 6", 0x0065, 0, false},
    {"encrypted", 0x00C1, 0x0100, false},
    {"obfuscated", 0x00C1, 0x8100, false},
};

TEST(Word97Text, RefusesWhatIsNoReadableWord97Document) {
  for (const FibCase& c : kFibs) {
    const Streams streams = build({{"x"}}, 0, {}, c.version, c.flags);
    EXPECT_EQ(read_fib(streams.document).has_value(), c.readable) << c.name;
  }
  Streams other = build({{"x"}});
  other.document[0] = 0;
  EXPECT_FALSE(read_fib(other.document)) << "another identifier";
  EXPECT_FALSE(read_fib(build({{"x"}}).document.substr(0, 100))) << "a FIB cut short";

  Streams second_table = build({{"x"}}, 0, {}, 0x00C1, 0x0200);
  const auto fib = read_fib(second_table.document);
  ASSERT_TRUE(fib);
  EXPECT_TRUE(fib->table_one);
}

}  // namespace
}  // namespace velloma::shim::word97
