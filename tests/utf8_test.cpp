/*
 * Checks UTF-8 validation and its error texts, the mapping between UTF-16 and byte offsets,
 * conversion to and from UTF-32, and trimming of Unicode white space. Validation and trimming walk
 * tables of inputs and results; the other two tests use one mixed string each.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velloma::utf8 {
namespace {

struct Case {
  std::string_view name;
  std::string bytes;
  std::string expected;  // empty: valid
};

// The byte count in an error covers the part that could still have begun a character: E6 96 41
// gives 2, since 41 breaks it at the third byte, while E0 80 80 gives 1, since 80 may not follow
// E0. Input that ends too early is reported as incomplete instead.
const Case kValidation[] = {
    {"ascii and CJK", "abc 文稿", ""},
    {"astral character", "\xF0\x9F\x98\x80", ""},
    {"stray continuation byte", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
    {"lead byte never valid", "\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
    {"overlong three-byte form", "\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
    {"surrogate encoded", "x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
    {"three-byte broken at third", "\xE6\x96\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
    {"four-byte broken at fourth", "ok\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 2"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
    {"ends inside a character", "文\xE7\xA8", "incomplete utf-8 byte sequence from index 3"},
    {"ends after a lone lead", "a\xF0", "incomplete utf-8 byte sequence from index 1"},
};

TEST(Utf8, ValidationNamesTheFirstFault) {
  for (const auto& c : kValidation) {
    auto checked = check(c.bytes);
    if (c.expected.empty()) {
      EXPECT_TRUE(checked.ok()) << c.name;
    } else {
      // Stops here on success, since error() below needs a failed result.
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
  }
}

TEST(Utf8, Utf16OffsetsCountAstralCharactersTwice) {
  // Byte starts are a 0, 文 1, the astral character 4 and z 8, so unit 4 maps to byte 8 and the
  // end, unit 5, to byte 9.
  const std::string text = "a文\xF0\x9F\x98\x80z";  // 1 + 1 + 2 + 1 units
  EXPECT_EQ(utf16_length(text), 5u);
  EXPECT_EQ(byte_offset(text, 0), 0u);
  EXPECT_EQ(byte_offset(text, 2), 4u);
  EXPECT_EQ(byte_offset(text, 3), std::nullopt) << "between the halves of a surrogate pair";
  EXPECT_EQ(byte_offset(text, 4), 8u);
  EXPECT_EQ(byte_offset(text, 5), 9u);
  EXPECT_EQ(byte_offset(text, 6), std::nullopt) << "past the end";
  EXPECT_EQ(utf16_offset(text, 8), 4u);
}

TEST(Utf8, ScalarRoundTrip) {
  // Holds one character of each encoded length: two, three, four and one bytes.
  const std::string text = "é文\xF0\x9F\x98\x80\x7F";
  EXPECT_EQ(to_utf32(text), (std::u32string{U'é', U'文', U'\U0001F600', U'\x7F'}));
  EXPECT_EQ(from_utf32(to_utf32(text)), text);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceUpToTheFirstByteThatIsNoCharacter) {
  struct Case {
    std::string_view text, front, back, both;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {"\u3000中文\u3000", "中文\u3000", "\u3000中文", "中文"},
      {"\u00A0a b\u2028", "a b\u2028", "\u00A0a b", "a b"},
      {"\u200Ba", "\u200Ba", "\u200Ba", "\u200Ba"},  // zero width space is no white space
      {" \xFF ", "\xFF ", " \xFF", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_front(c.text), c.front) << c.text;
    EXPECT_EQ(trim_back(c.text), c.back) << c.text;
    EXPECT_EQ(trim(c.text), c.both) << c.text;
  }
}

}  // namespace
}  // namespace velloma::utf8
