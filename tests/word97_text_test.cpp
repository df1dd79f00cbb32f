/*
 * Checks how the main text is taken from the document and table streams of a Word 97 file. `build`
 * and `repeated` make the streams in memory, and `text_of` passes them to `read_fib` and then to
 * `main_text`, which needs the header that the first step returns. An empty optional means a
 * refusal at either step, so the header's own refusals are also tested directly on `read_fib`. The
 * cases cover decoded text, broken structure and the limit on output size.
 */
#include "word97_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "word97_builder.hpp"

namespace velloma::shim::word97 {
namespace {

using namespace velloma::testing::word97;

std::optional<std::string> text_of(const Streams& streams, std::uint64_t largest = import_limits::kLargestText) {
  const auto fib = read_fib(streams.document);
  if (!fib) return std::nullopt;
  return main_text(streams.document, streams.table, *fib, largest);
}

// Istd 0, then the row-end flag, as a plain list and behind a table
// definition whose operand carries its own two-byte length.
const std::string kRowEnd("\0\0\x17\x24\x01", 5);
// The length word says 4, yet only three bytes stand between it and the row-end flag. A reader
// that skipped four would swallow the flag's first byte and miss the end of the row. The explicit
// 12 keeps the embedded zero bytes.
const std::string kRowEndAfterTable("\0\0\x08\xD6\x04\x00\x01\x02\x03\x17\x24\x01", 12);
const std::string kInTable("\0\0\x16\x24\x01", 5);

struct TextCase {
  std::string_view name;
  Streams streams;
  std::optional<std::string> expected;  // none: refused
};

// In the row case each run is given by the offset where it ends, so `kRowEnd` at +5 covers only
// the mark at +4. A cell mark gives a tab, and a row-end mark turns the tab before it into a
// newline: `a`, mark, `b`, mark, row end becomes "a\tb\n". Without paragraph properties the same
// marks stay tabs. `kInTable` alone does not end a row.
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
         // The Clx starts at byte 16 here, so only its first four bytes remain.
         s.table.resize(20);
         return s;
       }(), std::nullopt},
      {"a lone high surrogate", build({{utf16le(u"a\xD800" "b"), false}}), std::nullopt},
      {"a lone low surrogate", build({{utf16le(u"a\xDC00"), false}}), std::nullopt},
      {"a high surrogate at the very end", build({{utf16le(u"a\xD800"), false}}), std::nullopt},
      {"pieces whose positions go backwards", [] {
         Streams s = build({{"abc"}, {"def"}});
         const std::size_t clx = 16;
         // The 5 skips the record's type byte and its four-byte length, and the 4 skips the first
         // position. The positions 0, 3, 6 thus become 0, 7, 6, which must be refused because the
         // second piece would have a negative length.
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

struct LimitCase {
  std::string_view name;
  Streams streams;
  bool readable;  // within a limit of 16 bytes
};

// The limit is in bytes of UTF-8, not in characters. Byte 0x80 is the euro sign in code page 1252,
// three bytes in UTF-8, so five of them and an `a` make exactly 16 while six make 18. The field
// case yields only "1", but its 21 characters are counted before the code is dropped.
std::vector<LimitCase> limit_cases() {
  return {
      {"as many bytes as the limit", build({{"0123456789abcdef"}}), true},
      {"one character past it", build({{"0123456789abcdefg"}}), false},
      {"three-byte characters up to it", build({{"\x80\x80\x80\x80\x80" "a"}}), true},
      {"few characters, their UTF-8 past it", build({{"\x80\x80\x80\x80\x80\x80"}}), false},
      {"only the main text counts", build({{"0123456789abcdef"}, {"a footnote after it"}}, 16), true},
      {"a field code counts though it gives nothing", build({{"\x13 PAGE 0123456789 \x14" "1\x15"}}), false},
      {"pieces over the same text up to it", repeated("abcd", 4), true},
      {"pieces over the same text past it", repeated("abcd", 5), false},
  };
}

TEST(Word97Text, TextPastTheLimitIsRefused) {
  for (const LimitCase& c : limit_cases()) {
    const auto text = text_of(c.streams, 16);
    EXPECT_EQ(text.has_value(), c.readable) << c.name << ": " << text.value_or("");
    if (text) {
      EXPECT_LE(text->size(), 16u) << c.name;
    }
  }
}

TEST(Word97Text, APieceTableThatRepeatsItsTextPastTheImportLimitIsRefused) {
  // 5,000 pieces over the same 58 KiB: 290 MiB of text from 120 KiB of streams.
  const Streams streams = repeated(std::string(58 << 10, 'x'), 5000);
  // Keeps the premise true: the text is stored once and each further piece adds only a table
  // entry, so a small input can ask for a huge output.
  ASSERT_LT(streams.document.size() + streams.table.size(), 130'000u);
  EXPECT_FALSE(text_of(streams));
}

struct FibCase {
  std::string_view name;
  std::uint16_t version;
  std::uint16_t flags;
  bool readable;
};

// Both refused flag words have bit 0x0100 set, and the refused versions lie below 0x00C1, while a
// higher one is accepted.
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
