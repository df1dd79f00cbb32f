#include "library/offsets.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.hpp"

namespace velloma::offsets {
namespace {

using files::Edit;

OffsetMap map_of(std::string_view bytes) {
  auto map = OffsetMap::build(bytes);
  EXPECT_TRUE(map.ok()) << map.error();
  return *map;
}

// The page's view of stored bytes: no mark, every break an LF.
std::string page_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// The page's text with edits applied, in UTF-16 units throughout.
std::u16string apply_on_page(std::u16string text, const std::vector<Edit>& edits) {
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    std::u16string inserted;
    for (char32_t c : utf8::to_utf32(e->text)) {
      if (c > 0xFFFF) {
        inserted.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        inserted.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        inserted.push_back(static_cast<char16_t>(c));
      }
    }
    text.replace(e->from, e->to - e->from, inserted);
  }
  return text;
}

std::u16string utf16(std::string_view text) {
  return apply_on_page(u"", {Edit{0, 0, std::string(text)}});
}

struct EditCase {
  std::string_view name;
  std::string stored;
  std::vector<Edit> edits;
  std::string expected;  // new stored bytes, or the error text
  bool fails = false;
};

const EditCase kEdits[] = {
    {"no edits", "a\r\nb", {}, "a\r\nb"},
    {"mark kept, offset 0 after it", "\xEF\xBB\xBFxy", {{0, 1, "z"}}, "\xEF\xBB\xBFzy"},
    {"CR LF file gets CR LF breaks", "a\r\nb", {{1, 1, "\n1\n2"}}, "a\r\n1\r\n2\r\nb"},
    {"deleting a CR LF removes both bytes", "a\r\nb", {{1, 2, ""}}, "ab"},
    {"lone CR file gets CR breaks", "a\rb", {{3, 3, "\nc"}}, "a\rb\rc"},
    {"no breaks: LF stays", "ab", {{1, 1, "\n"}}, "a\nb"},
    {"empty file: LF", "", {{0, 0, "x\ny"}}, "x\ny"},
    {"insertions at one offset keep list order", "x", {{0, 0, "1"}, {0, 0, "2"}}, "12x"},
    {"touching edits", "abcd", {{0, 2, "X"}, {2, 4, "Y"}}, "XY"},
    {"offset at the end", "ab", {{2, 2, "!"}}, "ab!"},
    {"astral replaced whole", "a\xF0\x9F\x98\x80" "b", {{1, 3, "c"}}, "acb"},
    {"to before from", "abc", {{2, 1, ""}}, "BAD_OFFSET", true},
    {"overlapping edits", "abc", {{0, 2, ""}, {1, 3, ""}}, "BAD_OFFSET", true},
    {"past the end", "ab", {{3, 3, "x"}}, "BAD_OFFSET", true},
    {"inside a surrogate pair", "a\xF0\x9F\x98\x80", {{2, 2, "x"}}, "BAD_OFFSET", true},
    // The first break is LF, so the inserted LF is written as LF right after a
    // lone CR: the file would hold CR LF, one unit where the page has two.
    {"LF after a lone CR in a mixed file", "a\nb\rc", {{4, 4, "\n"}}, "CONFLICT", true},
    {"deleting what separates CR from LF", "a\rb\nc", {{2, 3, ""}}, "CONFLICT", true},
    // A file without a mark cannot start with U+FEFF: the reading would take
    // it for a mark. It gains one, and the character stays text.
    {"U+FEFF typed at the start", "ab", {{0, 0, "\xEF\xBB\xBF"}}, "\xEF\xBB\xBF\xEF\xBB\xBF" "ab"},
    {"what stood before a U+FEFF deleted", "a\xEF\xBB\xBF" "b", {{0, 1, ""}}, "\xEF\xBB\xBF\xEF\xBB\xBF" "b"},
    {"U+FEFF alone in an empty file", "", {{0, 0, "\xEF\xBB\xBF"}}, "\xEF\xBB\xBF\xEF\xBB\xBF"},
    {"a file with a mark keeps just its own", "\xEF\xBB\xBF" "a", {{0, 1, "\xEF\xBB\xBF"}},
     "\xEF\xBB\xBF\xEF\xBB\xBF"},
    {"U+FEFF after the start is text", "ab", {{1, 1, "\xEF\xBB\xBF"}}, "a\xEF\xBB\xBF" "b"},
};

TEST(OffsetMap, EditsSpliceStoredBytes) {
  for (const auto& c : kEdits) {
    const auto map = map_of(c.stored);
    auto edited = map.edit(c.stored, c.edits);
    if (c.fails) {
      ASSERT_FALSE(edited.ok()) << c.name;
      EXPECT_EQ(edited.error(), c.expected) << c.name;
      continue;
    }
    ASSERT_TRUE(edited.ok()) << c.name << ": " << edited.error();
    EXPECT_EQ(edited->bytes, c.expected) << c.name;
    EXPECT_EQ(edited->map, map_of(edited->bytes)) << c.name;
    EXPECT_EQ(utf16(page_text(edited->bytes)), apply_on_page(utf16(page_text(c.stored)), c.edits))
        << c.name << ": the page reads back what it edited";
  }
}

TEST(OffsetMap, LookupsAtTheEdges) {
  const std::string stored = "\xEF\xBB\xBF" "a\r\n\xF0\x9F\x98\x80\rz";
  const auto map = map_of(stored);
  EXPECT_EQ(map.bom, 3u);
  EXPECT_EQ(map.units, 6u);
  EXPECT_EQ(*map.byte(stored, 0), 3u);
  EXPECT_EQ(*map.byte(stored, 2), 6u) << "after the CR LF pair";
  EXPECT_EQ(map.byte(stored, 3).error(), "BAD_OFFSET") << "between the halves of an emoji";
  EXPECT_EQ(*map.byte(stored, 4), 10u);
  EXPECT_EQ(*map.byte(stored, 6), stored.size()) << "the total maps to the end";
  EXPECT_EQ(map.byte(stored, 7).error(), "BAD_OFFSET");
  EXPECT_EQ(OffsetMap::build("ok\xE6\x96").error(), "incomplete utf-8 byte sequence from index 2");
}

// Random pieces chosen so that line breaks and multi-byte characters often
// straddle the 4,096-byte checkpoints.
std::string random_piece(std::mt19937& rng) {
  static const char* kPieces[] = {"a", "bc", "\n", "\r\n", "\r", "文", "稿", "\xF0\x9F\x98\x80", "é", " ", "\n\n"};
  return kPieces[rng() % std::size(kPieces)];
}

std::string random_text(std::mt19937& rng, std::size_t bytes) {
  std::string out = "\xEF\xBB\xBF";
  while (out.size() < bytes) out += random_piece(rng);
  return out;
}

// Edits drawn in page units that avoid the halves of a surrogate pair; a few
// insert LFs next to stored CRs, which must then either pair up correctly or
// be refused.
std::vector<Edit> random_edits(std::mt19937& rng, const std::u16string& page, std::size_t count) {
  std::vector<std::size_t> points;
  while (points.size() < count * 2) {
    std::size_t p = rng() % (page.size() + 1);
    if (p > 0 && p < page.size() && (page[p] & 0xFC00) == 0xDC00) continue;
    points.push_back(p);
  }
  std::sort(points.begin(), points.end());
  static const char* kTexts[] = {"", "x", "\n", "新的\n段落", "\xF0\x9F\x8E\x89", "\n\n", "end"};
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < count; ++i) {
    edits.push_back({points[2 * i], points[2 * i + 1], kTexts[rng() % std::size(kTexts)]});
  }
  return edits;
}

// The plain splice, from offsets counted from the start each time: what a
// save writes when the stored breaks can carry the edits.
std::string naive_splice(const std::string& stored, const std::vector<Edit>& edits) {
  std::vector<std::uint64_t> offsets;
  for (const auto& e : edits) {
    offsets.push_back(e.from);
    offsets.push_back(e.to);
  }
  const auto bytes = *files::byte_offsets(stored, offsets);
  const auto first_break = stored.find_first_of("\r\n");
  std::string line_break = "\n";
  if (first_break != std::string::npos && stored[first_break] == '\r') {
    line_break = first_break + 1 < stored.size() && stored[first_break + 1] == '\n' ? "\r\n" : "\r";
  }
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    out += stored.substr(copied, bytes[2 * i] - copied);
    for (char c : edits[i].text) out += c == '\n' ? line_break : std::string(1, c);
    copied = bytes[2 * i + 1];
  }
  return out + stored.substr(copied);
}

TEST(OffsetMap, RandomEditsAgreeWithAFreshBuild) {
  std::mt19937 rng(20261216);
  int saved = 0;
  int refused = 0;
  for (int round = 0; round < 12; ++round) {
    std::string stored = random_text(rng, 300 * 1024);
    auto map = map_of(stored);
    for (int step = 0; step < 8; ++step) {
      const auto page = utf16(page_text(stored));
      const auto edits = random_edits(rng, page, 1 + rng() % 20);
      const auto expected_page = apply_on_page(page, edits);
      const std::string naive = naive_splice(stored, edits);
      auto edited = map.edit(stored, edits);
      if (utf16(page_text(naive)) != expected_page) {
        // The stored breaks cannot carry these edits: refused, nothing written.
        ASSERT_FALSE(edited.ok());
        ASSERT_EQ(edited.error(), "CONFLICT");
        ++refused;
        continue;
      }
      ASSERT_TRUE(edited.ok()) << edited.error();
      ++saved;
      ASSERT_EQ(edited->bytes, naive);
      const auto fresh = map_of(edited->bytes);
      ASSERT_EQ(edited->map.units, fresh.units);
      ASSERT_EQ(edited->map.end, fresh.end);
      for (std::size_t unit = 0; unit <= fresh.units; unit += 1 + rng() % 97) {
        auto a = edited->map.byte(edited->bytes, unit);
        auto b = fresh.byte(edited->bytes, unit);
        ASSERT_EQ(a.ok(), b.ok()) << unit;
        if (a.ok()) {
          ASSERT_EQ(*a, *b) << unit;
        }
      }
      stored = std::move(edited->bytes);
      map = std::move(edited->map);
    }
  }
  EXPECT_GT(saved, 40) << "the mix must mostly exercise successful saves";
  EXPECT_GT(refused, 0) << "the mix must meet the lone-CR case";
}

TEST(OffsetMap, CheckpointsNeverSplitACrLfPair) {
  // A CR LF pair whose CR ends exactly at the 4,096th byte.
  std::string stored(4095, 'a');
  stored += "\r\nb";
  const auto map = map_of(stored);
  ASSERT_EQ(map.checkpoints.size(), 2u);
  EXPECT_EQ(map.checkpoints[1], (Checkpoint{4097, 4096}));
  EXPECT_EQ(*map.byte(stored, 4096), 4097u);
}

}  // namespace
}  // namespace velloma::offsets
