#include "outline/search.hpp"
#include "outline/search_occurrences.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "outline/search_index.hpp"
#include "base/sqlite.hpp"
#include "test_support.hpp"
#include "base/utf8.hpp"

namespace velloma::search {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write;

TEST(Normalize, DropsEveryLeadingMarkAndEndsLinesWithLineFeeds) {
  struct Case {
    std::string_view name, input, expected;
  };
  const Case cases[] = {
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "a"},
      {"a mark inside stays", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"CR LF and lone CR", "a\r\nb\rc\n\r\n", "a\nb\nc\n\n"},
      {"CR CR LF", "\r\r\n", "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.name;
}

// --- A reference model: the rules applied the slow, obvious way. -----------

struct Piece {
  std::uint64_t at;  // UTF-16 offset in the manuscript
  std::u32string text;
};

std::uint64_t units(std::u32string_view text) {
  std::uint64_t n = 0;
  for (char32_t c : text) n += c > 0xFFFF ? 2 : 1;
  return n;
}

// Blocks of at most 8,192 bytes ending after their last line feed, cut inside
// a line only when it holds none; `longline` tells whether that happened.
std::vector<Piece> reference_blocks(const std::string& text, bool& longline) {
  std::vector<Piece> out;
  longline = false;
  const std::u32string chars = utf8::to_utf32(text);
  std::size_t i = 0;
  std::uint64_t at = 0;
  while (i < chars.size()) {
    std::size_t bytes = 0, end = i, last_break = 0;
    while (end < chars.size()) {
      const std::size_t width = utf8::from_utf32(chars.substr(end, 1)).size();
      if (bytes + width > kBlockBytes) break;
      bytes += width;
      if (chars[end] == U'\n') last_break = end + 1;
      ++end;
    }
    if (end < chars.size()) {
      if (last_break > i) {
        end = last_break;
      } else {
        longline = true;
      }
    }
    out.push_back({at, chars.substr(i, end - i)});
    at += units(out.back().text);
    i = end;
  }
  return out;
}

Matches reference_search(const std::vector<std::pair<library::Item, std::string>>& texts, const std::string& query,
                         std::uint64_t offset) {
  Matches out;
  const std::u32string q = utf8::to_utf32(query);
  for (const auto& [item, text] : texts) {
    bool longline = false;
    std::vector<Piece> pieces = reference_blocks(text, longline);
    if (q.find(U'\n') != std::u32string::npos || (q.size() >= 2 && longline)) {
      pieces = {{0, utf8::to_utf32(text)}};
    }
    for (const Piece& piece : pieces) {
      for (std::size_t i = piece.text.find(q); i != std::u32string::npos; i = piece.text.find(q, i + q.size())) {
        if (out.total >= offset && out.hits.size() < kPageHits) {
          const std::size_t from = i >= kExcerptBefore ? i - kExcerptBefore : 0;
          std::u32string excerpt = piece.text.substr(from, i + q.size() + kExcerptAfter - from);
          for (char32_t& c : excerpt) {
            if (c == U'\n') c = U' ';
          }
          out.hits.push_back({item, piece.at + units(piece.text.substr(0, i)), utf8::from_utf32(excerpt)});
        }
        ++out.total;
      }
    }
  }
  return out;
}

// --- Random manuscripts ----------------------------------------------------

// Pieces of text the generator strings together: one-, two-, three- and
// four-byte characters, quotes, and line breaks of all three kinds.
const std::string_view kAlphabet[] = {"a", "b", "ab", "aa", " ", "中", "文", "中文", "好", "。", "\"", "é",
                                      "𠀀", "\n", "\n", "\r\n", "\r", "xyz", "中文好"};

std::string random_text(std::mt19937& random, std::size_t target) {
  std::string out;
  if (random() % 3 == 0) out += "\xEF\xBB\xBF";
  const bool long_lines = random() % 3 == 0;
  while (out.size() < target) {
    // Runs without a line break, now and then longer than a block.
    if (long_lines && random() % 50 == 0) {
      const std::size_t run = 8000 + random() % 400;
      for (std::size_t i = 0; out.size() < target + run && i < run; ++i) out += kAlphabet[random() % 13];
      continue;
    }
    out += kAlphabet[random() % std::size(kAlphabet)];
  }
  return out;
}

// A query cut from one of the texts: `characters` characters long.
std::string random_query(std::mt19937& random, const std::string& text, std::size_t characters) {
  const std::u32string chars = utf8::to_utf32(text);
  if (chars.size() < characters) return "中";
  const std::size_t at = random() % (chars.size() - characters + 1);
  return utf8::from_utf32(chars.substr(at, characters));
}

class SearchTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& rel, std::string_view bytes) {
    write(root_ / rel, bytes);
    return root_ / rel;
  }
  std::vector<Manuscript> manuscripts(std::initializer_list<std::string> rels) {
    std::vector<Manuscript> out;
    for (const auto& rel : rels) out.push_back({library::Item{"managed", rel}, root_ / rel});
    return out;
  }
  Result<Matches> lookup(const std::vector<Manuscript>& list, std::string_view query, std::uint64_t offset = 0) {
    Matches matches;
    if (auto found = lookup_page(cache_, list, query, offset, matches); !found) return found.failure();
    return matches;
  }

  ScratchDir scratch_{"search"};
  fs::path root_ = scratch_ / "root";
  fs::path cache_ = scratch_ / "cache" / "deeper";
};

TEST_F(SearchTest, FindsWhatANaiveScanFindsAroundTheBlockCut) {
  std::mt19937 random(20240611);
  const std::size_t sizes[] = {kBlockBytes - 7, kBlockBytes + 3, 2 * kBlockBytes + 1, 3 * kBlockBytes + 500, 900};
  for (int round = 0; round < 8; ++round) {
    std::vector<std::pair<library::Item, std::string>> texts;
    std::vector<Manuscript> list;
    for (int m = 0; m < 3; ++m) {
      const std::string rel = "r" + std::to_string(round) + "/m" + std::to_string(m) + ".md";
      const std::string bytes = random_text(random, sizes[(round + m) % std::size(sizes)]);
      list.push_back({library::Item{"managed", rel}, put(rel, bytes)});
      texts.push_back({list.back().item, normalize(bytes)});
    }
    std::vector<std::string> queries = {"中", "a", "中文", "ab", "中文好", "a\"b", "\"", "文\n", "\n中", "𠀀", "é a"};
    for (std::size_t characters : {1, 2, 3, 5}) {
      queries.push_back(random_query(random, texts[random() % 3].second, characters));
    }
    for (const auto& query : queries) {
      for (std::uint64_t offset : {0, 150, 100000}) {
        auto found = lookup(list, query, offset);
        ASSERT_TRUE(found.ok()) << found.error();
        const Matches expected = reference_search(texts, query, offset);
        ASSERT_EQ(found->total, expected.total) << "round " << round << " query «" << query << "» at " << offset;
        ASSERT_EQ(found->hits, expected.hits) << "round " << round << " query «" << query << "» at " << offset;
      }
    }
  }
}

TEST_F(SearchTest, ABookOfManyBlocksGivesTheNaiveCountsWholeAndInPart) {
  // Enough blocks that several readers share them.
  std::mt19937 random(7);
  std::vector<std::pair<library::Item, std::string>> texts;
  std::vector<Manuscript> list;
  for (int m = 0; m < 48; ++m) {
    const std::string rel = "book/" + std::to_string(m) + ".md";
    std::string bytes;
    while (bytes.size() < 3 * kBlockBytes) {
      bytes += kAlphabet[random() % std::size(kAlphabet)];
      if (random() % 40 == 0) bytes += "\n";
    }
    list.push_back({library::Item{"managed", rel}, put(rel, bytes)});
    texts.push_back({list.back().item, normalize(bytes)});
  }
  std::vector<std::pair<library::Item, std::string>> part_texts;
  std::vector<Manuscript> part;
  for (std::size_t m = list.size(); m-- > 0;) {
    if (m % 3 != 0) continue;
    part.push_back(list[m]);
    part_texts.push_back(texts[m]);
  }
  for (const std::string query : {"中", "a", "中文", "ab", "aa", "xyz", "中文好", "\"", "é"}) {
    for (std::uint64_t offset : {0, 4000}) {
      const Matches whole = reference_search(texts, query, offset);
      auto found = lookup(list, query, offset);
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found->total, whole.total) << query;
      EXPECT_EQ(found->hits, whole.hits) << query;
      const Matches some = reference_search(part_texts, query, offset);
      found = lookup(part, query, offset);
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found->total, some.total) << query << " in a part";
      EXPECT_EQ(found->hits, some.hits) << query << " in a part";
    }
  }
}

TEST(Occurrences, CountLikeASearchThatResumesAfterEachOccurrence) {
  auto reference = [](std::string_view text, std::string_view query) {
    std::uint64_t n = 0;
    for (std::size_t at = text.find(query); at != std::string_view::npos; at = text.find(query, at + query.size())) ++n;
    return n;
  };
  struct Case {
    std::string_view text, query;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"aaaa", "aa", 2},       {"aaa", "aa", 1},          {"ababa", "aba", 1},    {"的的的", "的的", 1},
      {"中的的", "的", 2},     {"river rivers", "river", 2}, {"ab", "abc", 0},     {"", "a", 0},
      {"abcabcabcab", "abcab", 2}, {"xyzxyzxyz", "xyzxyz", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(occurrences(c.text, c.query), c.count) << c.text << " / " << c.query;

  // Texts longer than the counter's runs, over a small alphabet so that
  // queries of every length up to ten occur often.
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t size = random() % 2000;
    for (std::size_t i = 0; i < size; ++i) text += "ab\xE7"[random() % 3];
    const std::size_t length = 1 + random() % 10;
    const std::size_t at = text.size() > length ? random() % (text.size() - length) : 0;
    const std::string query = text.size() > length ? text.substr(at, length) : "ab";
    ASSERT_EQ(occurrences(text, query), reference(text, query)) << "round " << round;
  }
}

TEST_F(SearchTest, AnEditedManuscriptIsIndexedAgainBeforeTheSearch) {
  const fs::path file = put("a.md", "旧的文字 old words\n");
  const auto list = manuscripts({"a.md"});
  EXPECT_EQ(lookup(list, "旧的")->total, 1u);

  write(file, "新的文字 new words and new\n");
  EXPECT_EQ(lookup(list, "旧的")->total, 0u);
  EXPECT_EQ(lookup(list, "new")->total, 2u);

  // The same size with another time is an edit too.
  write(file, "新的文字 wen words and new\n");
  const struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(file.c_str(), later), 0);
  EXPECT_EQ(lookup(list, "new")->total, 1u);
  EXPECT_EQ(lookup(list, "wen")->total, 1u);

  auto db = sqlite::Database::open(cache_ / "index.sqlite");
  auto stamp = db->prepare("SELECT stamp,longline FROM indexed WHERE path='a.md'");
  ASSERT_TRUE(*stamp->step());
  EXPECT_EQ(stamp->column_text(0), std::to_string(fs::file_size(file)) + "-2000000000000000000");
  EXPECT_EQ(stamp->column_int(1), 0);
}

TEST_F(SearchTest, CountsPagesAndQueryLimits) {
  std::string many;
  for (int i = 0; i < 400; ++i) many += "x中y\n";
  put("many.md", many);
  put("marks.md", "\xEF\xBB\xBF\xEF\xBB\xBF" "ab\r\ncd\r\nab");
  put("runs.md", "aaa aaaa");
  const auto list = manuscripts({"many.md"});

  struct Page {
    std::uint64_t offset;
    std::size_t hits;
  };
  for (const auto& [offset, hits] : {Page{0, 150}, Page{300, 100}, Page{500, 0}}) {
    auto found = lookup(list, "中", offset);
    EXPECT_EQ(found->total, 400u);
    EXPECT_EQ(found->hits.size(), hits) << offset;
  }
  EXPECT_EQ(lookup(list, "中", 300)->hits.front().at, 300u * 4 + 1) << "the 301st occurrence";

  auto marks = lookup(manuscripts({"marks.md"}), "ab");
  ASSERT_EQ(marks->hits.size(), 2u);
  EXPECT_EQ(marks->hits[1].at, 6u) << "no marks, one unit per line break";
  EXPECT_EQ(marks->hits[0].excerpt, "ab cd ab");

  EXPECT_EQ(lookup(manuscripts({"runs.md"}), "aa")->total, 3u) << "occurrences do not overlap";

  EXPECT_EQ(lookup(list, "").error(), kQueryLength);
  EXPECT_EQ(lookup(list, std::string(513, 'q')).error(), kQueryLength);
  EXPECT_EQ(lookup(list, std::string(512, 'q'))->total, 0u);
  std::string han512;
  for (int i = 0; i < 512; ++i) han512 += "中";
  EXPECT_TRUE(lookup(list, han512).ok()) << "characters are counted, not bytes";
}

TEST_F(SearchTest, QueriesAreTextNeverSyntax) {
  put("q.md", "say \"hi\" OR NEAR(a b) col:x * ' ; DROP TABLE blocks; -- \"\"\n");
  const auto list = manuscripts({"q.md"});
  struct Case {
    std::string_view query;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"\"hi\"", 1},   {"\"", 4},     {"\"\"", 1},     {"OR NEAR(", 1},           {"col:x", 1},
      {"* '", 1},      {"'", 1},      {"hi OR", 0},    {"DROP TABLE blocks;", 1}, {"NEAR(a", 1},
      {"a b)", 1},     {"-- \"", 1},  {"\"hi", 1},
  };
  for (const auto& c : cases) {
    auto found = lookup(list, c.query);
    ASSERT_TRUE(found.ok()) << c.query << ": " << found.error();
    EXPECT_EQ(found->total, c.total) << c.query;
  }
  EXPECT_EQ(lookup(list, "blocks")->total, 1u) << "the tables are all still there";

  // A NUL is text like any other, also where the phrase index cannot read it.
  put("nul.md", std::string("ab\0cd ab\0", 9));
  const Case with_nul[] = {{std::string_view("b\0c", 3), 1}, {std::string_view("\0", 1), 2},
                           {std::string_view("ab\0", 3), 2}};
  for (const auto& c : with_nul) {
    auto found = lookup(manuscripts({"nul.md"}), c.query);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->total, c.total);
  }
}

TEST_F(SearchTest, ALineLongerThanABlockIsSearchedWhole) {
  std::string line(kBlockBytes - 3, 'x');
  line += "中文";  // the first block ends between the two characters
  line += std::string(100, 'y');
  put("long.md", line + "\n中");
  const auto list = manuscripts({"long.md"});
  auto pair = lookup(list, "中文");
  ASSERT_EQ(pair->total, 1u);
  EXPECT_EQ(pair->hits[0].at, kBlockBytes - 3);
  EXPECT_EQ(lookup(list, "中")->total, 2u);
  EXPECT_EQ(lookup(list, "y\n中")->hits[0].excerpt.substr(0, 4), "yyyy") << "a full scan shows context across lines";
}

TEST(Cut, BlocksHoldWholeLinesUnlessALineIsTooLong) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::size_t> ends;
    bool longline;
  };
  const std::string line(100, 'a');
  std::string lines;
  while (lines.size() <= kBlockBytes + 50) lines += line + "\n";
  const std::string han(kBlockBytes + 2, 'z');
  const Case cases[] = {
      {"empty", "", {}, false},
      {"one block exactly", std::string(kBlockBytes, 'a'), {kBlockBytes}, false},
      {"after the last line feed", lines, {81 * 101, lines.size()}, false},
      {"a long line is cut on a character boundary", std::string(kBlockBytes - 1, 'a') + "中" + "b",
       {kBlockBytes - 1, kBlockBytes + 3}, true},
      {"a long line", han, {kBlockBytes, kBlockBytes + 2}, true},
  };
  for (const auto& c : cases) {
    const Cut got = cut(c.text);
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    for (const Block& b : got.blocks) {
      EXPECT_EQ(b.from, start) << c.name;
      ends.push_back(b.to);
      start = b.to;
    }
    EXPECT_EQ(ends, c.ends) << c.name;
    EXPECT_EQ(got.longline, c.longline) << c.name;
  }
}

TEST(Han, CoversTheFourRanges) {
  for (char32_t c : {0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xF900, 0xFAFF, 0x20000, 0x323AF}) EXPECT_TRUE(han(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {0x33FF, 0x4DC0, 0x3002, 0xFF0C, 0x323B0, 0x41}) EXPECT_FALSE(han(c)) << static_cast<std::uint32_t>(c);
}

TEST_F(SearchTest, FailuresEndTheLookup) {
  put("a.md", "abc");
  EXPECT_EQ(lookup(manuscripts({"a.md", "gone.md"}), "abc").error(), files::error(ENOENT));
  put("bad.md", "\xFF");
  EXPECT_EQ(lookup(manuscripts({"bad.md"}), "abc").error(), files::read(root_ / "bad.md").error());
  write(scratch_ / "blocked", "");
  Matches matches;
  EXPECT_FALSE(lookup_page(scratch_ / "blocked" / "cache", manuscripts({"a.md"}), "abc", 0, matches).ok());
}

}  // namespace
}  // namespace velloma::search
