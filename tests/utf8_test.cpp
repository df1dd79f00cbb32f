#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velloma::utf8 {
namespace {

struct Case {
  std::string_view name;
  std::string bytes;
  std::string expected;  // empty: valid
};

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
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
  }
}

// Well-formed UTF-8 as the standard's table of byte sequences gives it, one
// character at a time: the reference for texts of any length.
bool well_formed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0, n = bytes.size(); i < n;) {
    const unsigned char b = p[i];
    std::size_t width = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b < 0x80) width = 1;
    else if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) width = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) width = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return false;
    if (i + width > n) return false;
    for (std::size_t k = 1; k < width; ++k) {
      const unsigned char c = p[i + k];
      if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return false;
    }
    i += width;
  }
  return true;
}

TEST(Utf8, LongTextsAreCheckedLikeCharacterByCharacter) {
  // Faults anywhere in texts longer than the vector blocks, beside every
  // kind of character, at the edges of the blocks too.
  std::mt19937 random(42);
  const std::string_view pieces[] = {"a", "é", "文", "稿", "𠀀", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF", "\n"};
  const unsigned char damage[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x8F};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t target = random() % 300;
    while (text.size() < target) text += pieces[random() % std::size(pieces)];
    if (round % 4 != 0 && !text.empty()) {
      for (unsigned hurt = 1 + random() % 2; hurt > 0; --hurt) text[random() % text.size()] = static_cast<char>(damage[random() % std::size(damage)]);
    }
    if (round % 7 == 0 && !text.empty()) text.pop_back();
    const bool expected = well_formed(text);
    ASSERT_EQ(valid(text), expected) << "round " << round;
    if (!expected) {
      const std::size_t at = first_error(text)->valid_up_to;
      EXPECT_TRUE(well_formed(std::string_view(text).substr(0, at))) << "round " << round;
    }
  }
}

TEST(Utf8, Utf16OffsetsCountAstralCharactersTwice) {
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
