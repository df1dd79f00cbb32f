#include "outline/search.hpp"
#include "outline/search_occurrences.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fcntl.h>

#include <functional>
#include <limits>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/blocking_pool.hpp"
#include "base/files.hpp"
#include "library/outline_store.hpp"
#include "outline/outline.hpp"
#include "outline/search_build.hpp"
#include "outline/search_index.hpp"
#include "outline/search_indexer.hpp"
#include "base/sqlite.hpp"
#include "foreign_database.hpp"
#include "test_support.hpp"
#include "base/utf8.hpp"

namespace velloma::search {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::as_another_program;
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

// The rows of a stamped manuscript are those of its text.
void expect_rows(sqlite::Database& db, const std::string& rel, const std::string& text) {
  auto blocks = db.prepare("SELECT id,at,body FROM blocks WHERE path=? ORDER BY at");
  ASSERT_TRUE(blocks->bind(1, rel).ok());
  const Cut cuts = cut(text);
  std::uint64_t at = 0;
  for (const Block& b : cuts.blocks) {
    ASSERT_TRUE(*blocks->step()) << rel << " lacks a block";
    const std::string body = text.substr(b.from, b.to - b.from);
    EXPECT_EQ(blocks->column_int(1), static_cast<std::int64_t>(at)) << rel;
    EXPECT_EQ(blocks->column_text(2), body) << rel;
    auto terms = db.prepare("SELECT key FROM term WHERE id=? ORDER BY key");
    ASSERT_TRUE(terms->bind(1, blocks->column_int(0)).ok());
    std::vector<std::string> stored, expected;
    while (*terms->step()) stored.push_back(terms->column_text(0));
    char bytes[8];
    for (Key key : keys(body)) expected.emplace_back(key_text(key, bytes));
    EXPECT_EQ(stored, expected) << rel << " at " << at;
    auto gram = db.prepare("SELECT body FROM gram WHERE rowid=?");
    ASSERT_TRUE(gram->bind(1, blocks->column_int(0)).ok());
    ASSERT_TRUE(*gram->step()) << rel;
    EXPECT_EQ(gram->column_text(0), body) << rel;
    at += utf16_units(body);
  }
  EXPECT_FALSE(*blocks->step()) << rel << " has a block too many";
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

  // The lookup the command makes: changed manuscripts read, their indexing
  // handed to the background indexer.
  Result<Matches> answer(const std::vector<Manuscript>& list, std::string_view query, std::uint64_t offset = 0) {
    Matches matches;
    if (auto found = lookup_page(cache_, list, query, offset, matches, indexers_); !found) return found.failure();
    return matches;
  }
  // The command's lookup, whose manuscripts are listed while it reads the
  // index for every path `may_list` lets the list hold.
  Result<Matches> listed(const std::vector<Manuscript>& list, std::string_view query, std::uint64_t offset = 0,
                         std::function<bool(std::string_view)> may_list = [](std::string_view) { return true; }) {
    Matches matches;
    Listing listing{[list](const std::function<void()>& held) {
                      held();
                      return Result<std::vector<Manuscript>>(list);
                    },
                    std::move(may_list)};
    if (auto found = lookup_page(cache_, std::move(listing), query, offset, matches, indexers_); !found) {
      return found.failure();
    }
    return matches;
  }
  fs::path index_file() const { return cache_ / "index.sqlite"; }

  ScratchDir scratch_{"search"};
  fs::path root_ = scratch_ / "root";
  fs::path cache_ = scratch_ / "cache" / "deeper";
  BlockingPool pool_;
  Indexers indexers_{pool_};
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
  // A part smaller than the rest is read by its own blocks' ids, one larger
  // by leaving out the rest's.
  struct Part {
    const char* name;
    bool (*kept)(std::size_t m);
    std::vector<std::pair<library::Item, std::string>> texts = {};
    std::vector<Manuscript> list = {};
  };
  Part parts[] = {{"a third", [](std::size_t m) { return m % 3 == 0; }},
                  {"all but a fifth", [](std::size_t m) { return m % 5 != 0; }}};
  for (Part& p : parts) {
    for (std::size_t m = list.size(); m-- > 0;) {
      if (!p.kept(m)) continue;
      p.list.push_back(list[m]);
      p.texts.push_back(texts[m]);
    }
  }
  // Longer queries, one repeating its own three characters, one with a
  // quote and a four-byte character inside.
  for (const std::string query :
       {"中", "a", "中文", "ab", "aa", "xyz", "中文好", "\"", "é", "aaaa", "中文中文", "a\"中𠀀", "ab ab"}) {
    for (std::uint64_t offset : {0, 4000}) {
      const Matches whole = reference_search(texts, query, offset);
      auto found = lookup(list, query, offset);
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found->total, whole.total) << query;
      EXPECT_EQ(found->hits, whole.hits) << query;
      for (const Part& p : parts) {
        const Matches some = reference_search(p.texts, query, offset);
        found = lookup(p.list, query, offset);
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(found->total, some.total) << query << " in " << p.name;
        EXPECT_EQ(found->hits, some.hits) << query << " in " << p.name;
      }
    }
  }
}

// A small library of random manuscripts, its texts as the naive scan reads
// them, and edits that always change the stamp.
class Shelf {
 public:
  Shelf(const fs::path& root, std::uint32_t seed, int count) : root_(root), random_(seed) {
    for (int m = 0; m < count; ++m) {
      const std::string rel = "book/" + std::to_string(m) + ".md";
      list_.push_back({library::Item{"managed", rel}, root_ / rel});
      texts_.push_back({list_.back().item, ""});
      edit(m);
    }
  }

  // Writes new text into manuscript `m`, its time one second later than
  // any before.
  void edit(std::size_t m) {
    const std::string bytes = random_text(random_, 200 + random_() % (2 * kBlockBytes + 500));
    write(list_[m].path, bytes);
    const struct timeval when[2] = {{time_, 0}, {time_, 0}};
    ++time_;
    ASSERT_EQ(::utimes(list_[m].path.c_str(), when), 0);
    texts_[m].second = normalize(bytes);
  }
  void edit_any() { edit(random_() % list_.size()); }

  const std::vector<Manuscript>& list() const { return list_; }
  const std::vector<std::pair<library::Item, std::string>>& texts() const { return texts_; }
  std::string query(std::size_t characters) { return random_query(random_, texts_[random_() % texts_.size()].second, characters); }

 private:
  fs::path root_;
  std::mt19937 random_;
  std::vector<Manuscript> list_;
  std::vector<std::pair<library::Item, std::string>> texts_;
  time_t time_ = 1'700'000'000;
};

// Every query of the list, at three offsets, gives the naive reply.
// One query of each road: the term table, the trigram index, every block
// and the whole text.
void expect_naive(const std::function<Result<Matches>(std::string_view, std::uint64_t)>& lookup, Shelf& shelf,
                  const std::string& when) {
  std::vector<std::string> queries = {"中", "中文好", "ab", "文\n"};
  for (std::size_t characters : {2, 4}) queries.push_back(shelf.query(characters));
  for (const auto& query : queries) {
    for (std::uint64_t offset : {0, 150}) {
      auto found = lookup(query, offset);
      ASSERT_TRUE(found.ok()) << when << ": " << found.error();
      const Matches expected = reference_search(shelf.texts(), query, offset);
      ASSERT_EQ(found->total, expected.total) << when << " «" << query << "» at " << offset;
      ASSERT_EQ(found->hits, expected.hits) << when << " «" << query << "» at " << offset;
    }
  }
}

// What a finished index holds: every manuscript stamped with its file's
// stamp, its blocks those of its text, each block's term rows its keys, no
// build mark, and `term_id` there.
void expect_whole_index(const fs::path& file, const Shelf& shelf) {
  auto db = sqlite::Database::open(file);
  ASSERT_TRUE(db.ok()) << db.error();
  auto mark = build_mark(*db);
  EXPECT_EQ(*mark, 0);
  auto term_id = db->prepare("SELECT count(*) FROM sqlite_schema WHERE name='term_id'");
  ASSERT_TRUE(*term_id->step());
  EXPECT_EQ(term_id->column_int(0), 1);
  for (std::size_t m = 0; m < shelf.list().size(); ++m) {
    const std::string& rel = shelf.list()[m].item.rel;
    auto stamped = db->prepare("SELECT stamp FROM indexed WHERE path=?");
    ASSERT_TRUE(stamped->bind(1, rel).ok());
    ASSERT_TRUE(*stamped->step()) << rel;
    EXPECT_EQ(stamped->column_text(0), *stamp(shelf.list()[m].path)) << rel;
    expect_rows(*db, rel, shelf.texts()[m].second);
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

  // Texts longer than the counter's runs and the finder's strides, over a
  // small alphabet so that queries of every length up to twenty occur often,
  // near either end of the text too.
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t size = random() % 2000;
    for (std::size_t i = 0; i < size; ++i) text += "ab\xE7"[random() % 3];
    const std::size_t length = 1 + random() % 20;
    const std::size_t at = text.size() > length ? random() % (text.size() - length) : 0;
    const std::string query = text.size() > length ? text.substr(at, length) : "ab";
    ASSERT_EQ(occurrences(text, query), reference(text, query)) << "round " << round;
    const std::size_t from = random() % (text.size() + 2);
    ASSERT_EQ(find_occurrence(text, query, from), std::string_view(text).find(query, from)) << "round " << round;
  }
  // A larger alphabet, where most queries have no border: their starts are
  // counted, sixteen places at a time and then one by one near the end.
  const std::string_view letters[] = {"a", "b", "c", "d", "中", "文", "\xE7", "\x9A"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t size = random() % 300;
    while (text.size() < size) text += letters[random() % std::size(letters)];
    const std::size_t length = 2 + random() % 18;
    if (text.size() <= length) continue;
    const std::string query = random() % 4 == 0 ? std::string(letters[random() % 6]) + "中a"
                                                : text.substr(random() % (text.size() - length), length);
    ASSERT_EQ(occurrences(text, query), reference(text, query)) << "round " << round << " «" << query << "»";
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

TEST_F(SearchTest, AStampMadeFromALookAtTheFileIsTheFilesStamp) {
  // The command hands the lookup what the library's walk saw of each file;
  // the index must take it for the stamp the file gives.
  const fs::path file = put("a.md", "文字\n");
  struct Case {
    std::int64_t seconds, nanoseconds;
  };
  const Case cases[] = {{0, 0}, {0, 5}, {1, 500000000}, {1700000000, 123}, {2000000000, 999999999}};
  for (const Case& c : cases) {
    const struct timespec when[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
    EXPECT_EQ(stamp_of(fs::file_size(file), c.seconds * 1'000'000'000 + c.nanoseconds), *stamp(file)) << c.seconds;
  }
  EXPECT_EQ(stamp_of(7, -1), "") << "before 1970: the lookup takes the stamp itself, and fails";
  EXPECT_EQ(stamp_of(7, std::numeric_limits<std::int64_t>::max()), "") << "a count that may have wrapped";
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

// Builds small enough for a test go through the bulk load too, in waves of
// a few hundred rows.
class BulkLimits {
 public:
  BulkLimits() { set_bulk_limits(1, 300); }
  ~BulkLimits() { set_bulk_limits(0, 0); }
};

TEST_F(SearchTest, LookupsRacingTheIndexerGiveTheNaiveReply) {
  const BulkLimits small;
  Shelf shelf(root_, 31, 8);
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  const auto listed_now = [&](std::string_view query, std::uint64_t offset) { return listed(shelf.list(), query, offset); };
  // Fresh: every manuscript read; the indexer starts with the first lookup
  // and runs while the next ones are made.
  expect_naive(answer_now, shelf, "fresh");
  for (int round = 0; round < 4; ++round) {
    shelf.edit_any();
    if (round % 2 == 0) shelf.edit_any();
    expect_naive(answer_now, shelf, "round " + std::to_string(round));
    expect_naive(listed_now, shelf, "listed, round " + std::to_string(round));
    // Now and then with the index whole before the next edit.
    if (round % 2 == 1) {
      ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
      expect_naive(answer_now, shelf, "indexed, round " + std::to_string(round));
    }
  }
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  (void)answer(shelf.list(), "中");  // nothing is stale: no indexer starts
  EXPECT_FALSE(indexers_.running(cache_));
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, HalfIndexedLibrariesGiveTheNaiveReply) {
  // Some manuscripts indexed by an earlier lookup, others new or edited
  // since, searched by both kinds of lookup.
  Shelf shelf(root_, 5, 8);
  const std::vector<Manuscript> half(shelf.list().begin(), shelf.list().begin() + 4);
  ASSERT_TRUE(lookup(half, "中").ok());
  shelf.edit(1);
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  const auto indexed_first = [&](std::string_view query, std::uint64_t offset) {
    return lookup(shelf.list(), query, offset);
  };
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  expect_naive(answer_now, shelf, "half indexed");
  shelf.edit(2);
  const auto listed_now = [&](std::string_view query, std::uint64_t offset) { return listed(shelf.list(), query, offset); };
  expect_naive(listed_now, shelf, "half indexed, listed while the index is read");
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  shelf.edit(6);
  expect_naive(indexed_first, shelf, "indexed first");
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, ClosingDuringABuildStopsSoonWithWholeManuscriptsOnly) {
  const BulkLimits small;
  Shelf shelf(root_, 77, 12);
  ASSERT_TRUE(answer(shelf.list(), "中").ok());
  indexers_.stop();
  EXPECT_TRUE(indexers_.wait(std::chrono::seconds(30)));
  EXPECT_FALSE(indexers_.running(cache_));
  ASSERT_TRUE(answer(shelf.list(), "中").ok());
  EXPECT_FALSE(indexers_.running(cache_)) << "no indexer starts once closing";

  // Whatever the stop left: each stamped manuscript has all its rows.
  if (fs::exists(index_file())) {
    auto db = sqlite::Database::open(index_file());
    for (std::size_t m = 0; m < shelf.list().size(); ++m) {
      auto stamped = db->prepare("SELECT 1 FROM indexed WHERE path=?");
      ASSERT_TRUE(stamped->bind(1, shelf.list()[m].item.rel).ok());
      if (*stamped->step()) expect_rows(*db, shelf.list()[m].item.rel, shelf.texts()[m].second);
    }
  }
  // The next program goes on from there.
  BlockingPool pool;
  Indexers next(pool);
  const auto later = [&](std::string_view query, std::uint64_t offset) -> Result<Matches> {
    Matches matches;
    if (auto found = lookup_page(cache_, shelf.list(), query, offset, matches, next); !found) return found.failure();
    return matches;
  };
  expect_naive(later, shelf, "after the stop");
  ASSERT_TRUE(next.wait(std::chrono::seconds(60)));
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, ABuildKilledAtAnyPointIsRepairedOrRebuilt) {
  const BulkLimits small;
  Shelf shelf(root_, 404, 10);
  std::mt19937 random(9);
  // Each child process builds, from wherever the last one was killed, and is
  // killed in turn after a random time, or finishes.
  for (int kill = 0; kill < 4; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Matches matches;
      (void)lookup_page(cache_, shelf.list(), "中", 0, matches);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 100000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
    expect_naive(answer_now, shelf, "after kill " + std::to_string(kill));
    ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
    if (kill % 2 == 1) shelf.edit_any();
  }
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  (void)answer(shelf.list(), "中");
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, OtherWritersOfTheFileGoOnDuringABulkBuild) {
  // The outline cache and the analysis table live in the index's file: a
  // build must never hold it so long that their writes run out of their
  // busy wait. Its transactions are bounded by time, but `term_id` could
  // only be made afresh in one transaction as long as the whole table: the
  // index is there from the build's first wave on, and never made again (it
  // keeps its root page). A wave of one manuscript, held back a little,
  // lets the writes fall between and inside the waves.
  set_bulk_limits(1, 1);
  std::atomic<int> waves{0};
  std::mutex seen;
  std::set<std::int64_t> term_id_roots;
  auto term_id_root = [this] {
    auto db = sqlite::Database::open(index_file());
    auto root = db->prepare("SELECT rootpage FROM sqlite_schema WHERE name='term_id'");
    return root && *root->step() ? root->column_int(0) : std::int64_t{0};
  };
  set_wave_seam([&] {
    ++waves;
    const std::int64_t root = term_id_root();
    {
      std::lock_guard lock(seen);
      term_id_roots.insert(root);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  Shelf shelf(root_, 23, 8);
  ASSERT_TRUE(answer(shelf.list(), "中").ok());
  const outline_store::Catalogue catalogue(root_, cache_);
  std::size_t writes = 0;
  do {
    auto stored = catalogue.cache_metrics("note.md", std::to_string(writes), outline_store::Metrics{writes, 0, 0, {}});
    ASSERT_TRUE(stored.ok()) << stored.error();
    const Manuscript& m = shelf.list()[writes % shelf.list().size()];
    ASSERT_TRUE(outline::collect({m}, cache_).ok());
    ++writes;
  } while (indexers_.running(cache_));
  set_wave_seam({});
  set_bulk_limits(0, 0);

  EXPECT_GT(waves, 1);
  {
    std::lock_guard lock(seen);
    term_id_roots.insert(term_id_root());
    EXPECT_EQ(term_id_roots.size(), 1u);
    EXPECT_NE(*term_id_roots.begin(), 0);
  }
  // Each outline summary was stored: a write that ran out of its wait would
  // have been skipped.
  auto db = sqlite::Database::open(index_file());
  auto summaries = db->prepare("SELECT count(*) FROM book_outline_v12");
  ASSERT_TRUE(*summaries->step());
  EXPECT_EQ(static_cast<std::size_t>(summaries->column_int(0)), std::min(writes, shelf.list().size()));
  auto revision = db->prepare("SELECT revision FROM analysis WHERE path='note.md'");
  ASSERT_TRUE(*revision->step());
  EXPECT_EQ(revision->column_text(0), std::to_string(writes - 1));
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, AnIndexLockedPastTheBusyWaitIsReadAround) {
  Shelf shelf(root_, 8, 3);
  ASSERT_TRUE(lookup(shelf.list(), "中").ok());
  shelf.edit(0);
  auto holder = sqlite::Database::open(index_file());
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE").ok());
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  auto found = answer_now("中文", 0);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->hits, reference_search(shelf.texts(), "中文", 0).hits);
  ASSERT_TRUE(holder->exec("COMMIT").ok());
}

// The names in the file's schema that the program does not make.
std::vector<std::string> planted_names(const fs::path& file) {
  auto db = sqlite::Database::open(file);
  std::vector<std::string> out;
  if (!db) return {"(unreadable) " + db.error()};
  auto names = db->prepare("SELECT name FROM sqlite_schema WHERE name IN ('seen','planted','look')");
  while (names && *names->step()) out.push_back(names->column_text(0));
  return out;
}

// What a writer's disk may hold in place of an index: a copy a sync tool took
// mid-write, our tables in another version's shape, a planted trigger or
// index, a failing disk's damage.
struct ForeignIndex {
  std::string_view name;
  std::function<void(const fs::path& file)> damage;
};

const ForeignIndex kForeignIndexes[] = {
    {"random bytes", [](const fs::path& file) { test::write_random_bytes(file, 40000, 3); }},
    {"cut to a third", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 3); }},
    {"our tables under other columns",
     [](const fs::path& file) {
       fs::remove(file);
       as_another_program(file,
                          "CREATE TABLE indexed(name TEXT PRIMARY KEY, stamp TEXT, longline INTEGER);"
                          "CREATE TABLE blocks(id INTEGER PRIMARY KEY,name TEXT,at INTEGER,body TEXT);"
                          "CREATE TABLE analysis(name TEXT PRIMARY KEY, revision TEXT);");
     }},
    {"an index planted on a table of ours",
     [](const fs::path& file) { as_another_program(file, "CREATE INDEX planted ON blocks(body);"); }},
    {"a trigger on the outline cache",
     [](const fs::path& file) {
       as_another_program(file,
                          "CREATE TABLE seen(x); CREATE TRIGGER planted AFTER INSERT ON book_outline_v12 "
                          "BEGIN INSERT INTO seen VALUES(new.rel); END;");
     }},
    // Damage that SQLite reports in other words than its plain ones, or that
    // shows only where the index's missing tables are made.
    {"a damaged page in the full-text table's storage",
     [](const fs::path& file) { test::damage_storage_of(file, "gram_data", 11); }},
    {"a damaged page in the full-text table's settings",
     [](const fs::path& file) { test::damage_storage_of(file, "gram_config", 12); }},
    {"a full-text format this SQLite does not read",
     [](const fs::path& file) { as_another_program(file, "UPDATE gram_config SET v=99 WHERE k='version';"); }},
    {"a part of the full-text table missing",
     [](const fs::path& file) { as_another_program(file, "DROP TABLE gram_docsize;"); }},
    {"a damaged list of free pages where a missing table goes",
     [](const fs::path& file) {
       as_another_program(file, "DROP TABLE term;");
       test::damage_free_list(file, 13);
     }},
    {"the full-text table made where the free pages are damaged",
     [](const fs::path& file) {
       as_another_program(file, "DROP TABLE gram;");
       test::damage_free_list(file, 14);
     }},
};

TEST_F(SearchTest, AnIndexThatCannotBeUsedIsReadAroundAndMadeAgain) {
  for (const ForeignIndex& c : kForeignIndexes) {
    // The command's lookup, then the one that indexes first.
    for (bool at_once : {true, false}) {
      const std::string name = std::string(c.name) + (at_once ? "" : ", indexed first");
      fs::remove_all(cache_);
      Shelf shelf(root_, 41, 6);
      ASSERT_TRUE(lookup(shelf.list(), "中").ok()) << name;
      ASSERT_TRUE(outline::collect(shelf.list(), cache_).ok()) << name;
      c.damage(index_file());
      shelf.edit(2);

      const auto find = [&](std::string_view query, std::uint64_t offset) {
        return at_once ? answer(shelf.list(), query, offset) : lookup(shelf.list(), query, offset);
      };
      expect_naive(find, shelf, name);
      ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
      expect_naive(find, shelf, name + ", again");
      ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
      expect_whole_index(index_file(), shelf);
      EXPECT_TRUE(planted_names(index_file()).empty()) << name;
      // The index answers its own queries, whole.
      auto checked = sqlite::Database::open(index_file())->exec("INSERT INTO gram(gram) VALUES('integrity-check')");
      EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
      EXPECT_GT(test::read_number(index_file(), "SELECT count(*) FROM gram WHERE gram MATCH '\"中文好\"'"), 0) << name;

      // The outline's cache is made again in the same file, and nothing
      // planted in it runs.
      ASSERT_TRUE(outline::collect(shelf.list(), cache_).ok()) << name;
      auto db = sqlite::Database::open(index_file());
      auto summaries = db->prepare("SELECT count(*) FROM book_outline_v12");
      ASSERT_TRUE(summaries.ok()) << name << ": " << summaries.error();
      ASSERT_TRUE(*summaries->step());
      EXPECT_EQ(summaries->column_int(0), 6) << name;
    }
  }
}

TEST_F(SearchTest, ALaterVersionsTablesCostNoRebuild) {
  Shelf shelf(root_, 46, 5);
  ASSERT_TRUE(lookup(shelf.list(), "中").ok());
  // A later version shares the file: its own table and index, and a row of
  // ours that a reset would lose.
  as_another_program(index_file(),
                     "CREATE TABLE book_outline_v13(rel TEXT PRIMARY KEY, summary TEXT);"
                     "CREATE INDEX book_outline_v13_summary ON book_outline_v13(summary);"
                     "INSERT INTO book_outline_v13 VALUES('book/0.md', '{}');"
                     "INSERT INTO analysis VALUES('book/0.md', 'r', 1, 2, 3, '[]');");
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  expect_naive(answer_now, shelf, "beside a later version's table");
  EXPECT_FALSE(indexers_.running(cache_)) << "nothing was handed over to be indexed again";
  ASSERT_TRUE(outline::collect(shelf.list(), cache_).ok());
  expect_naive(answer_now, shelf, "after an outline");
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  EXPECT_EQ(test::read_number(index_file(), "SELECT count(*) FROM book_outline_v13"), 1);
  EXPECT_EQ(test::read_number(index_file(), "SELECT count(*) FROM sqlite_schema WHERE name='book_outline_v13_summary'"), 1);
  EXPECT_EQ(test::read_number(index_file(), "SELECT count(*) FROM analysis"), 1);
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, WithoutACacheEveryManuscriptIsRead) {
  Shelf shelf(root_, 42, 4);
  write(scratch_ / "file", "");
  fs::create_directories(scratch_ / "other" / "index.sqlite");
  const struct {
    std::string_view name;
    fs::path cache;
  } cases[] = {
      {"a file in the cache folder's place", scratch_ / "file"},
      {"a cache folder below a file", scratch_ / "file" / "cache"},
      {"a folder in the index's place", scratch_ / "other"},
  };
  for (const auto& c : cases) {
    for (bool at_once : {true, false}) {
      const auto find = [&](std::string_view query, std::uint64_t offset) -> Result<Matches> {
        Matches matches;
        auto found = at_once ? lookup_page(c.cache, shelf.list(), query, offset, matches, indexers_)
                             : lookup_page(c.cache, shelf.list(), query, offset, matches);
        if (!found) return found.failure();
        return matches;
      };
      expect_naive(find, shelf, std::string(c.name) + (at_once ? "" : ", indexed first"));
    }
    ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  }
  EXPECT_EQ(test::contents(scratch_ / "file"), "") << "nothing is written where the cache cannot be";
}

TEST_F(SearchTest, AnIndexResetWhileTheIndexerWritesIsMadeAgain) {
  const BulkLimits small;
  // The indexer stops after its first wave until the file has been reset.
  // Shared, as the indexer may reach the seam after a failed check ends the test.
  struct Seam {
    std::mutex mutex;
    std::condition_variable turned;
    bool reached = false, reset = false;
    void let_go() {
      {
        std::lock_guard lock(mutex);
        reset = true;
      }
      turned.notify_all();
    }
  };
  const auto seam = std::make_shared<Seam>();
  set_wave_seam([seam] {
    std::unique_lock lock(seam->mutex);
    seam->reached = true;
    seam->turned.notify_all();
    seam->turned.wait_for(lock, std::chrono::seconds(60), [&] { return seam->reset; });
  });
  const std::unique_ptr<Seam, void (*)(Seam*)> let_go(seam.get(), [](Seam* s) { s->let_go(); });
  Shelf shelf(root_, 43, 10);
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  ASSERT_TRUE(answer(shelf.list(), "中").ok());  // fresh: the indexer starts
  {
    std::unique_lock lock(seam->mutex);
    ASSERT_TRUE(seam->turned.wait_for(lock, std::chrono::seconds(60), [&] { return seam->reached; }));
  }
  // Between two of the indexer's waves another program plants a trigger,
  // and the next lookup resets the file under the indexer.
  as_another_program(index_file(), std::string(kCreateIndex) +
                                       "CREATE TABLE seen(x); CREATE TRIGGER planted AFTER INSERT ON blocks "
                                       "BEGIN INSERT INTO seen VALUES(1); END;");
  const bool indexing = indexers_.running(cache_);
  expect_naive(answer_now, shelf, "reset under the indexer");
  seam->let_go();
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  set_wave_seam({});
  expect_naive(answer_now, shelf, "after the indexer");
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  expect_whole_index(index_file(), shelf);
  EXPECT_TRUE(planted_names(index_file()).empty());
  EXPECT_TRUE(indexing) << "the indexer was still writing when the file was reset";
}

// A lookup whose list waits for the library (held by a long operation) must
// not hold the index meanwhile: the other writers of the file, here the
// page's analysis, would fail after their busy wait.
TEST_F(SearchTest, ALookupWaitingForTheLibraryLetsTheOtherWritersCommit) {
  Shelf shelf(root_, 44, 4);
  ASSERT_TRUE(lookup(shelf.list(), "中").ok());
  std::mutex library;
  std::unique_lock long_operation(library);
  std::atomic<bool> waiting{false};
  Matches matches;
  Result<void> found;
  std::thread search([&] {
    Listing listing{[&](const std::function<void()>& held) {
                      waiting = true;
                      std::lock_guard hold(library);
                      held();
                      return Result<std::vector<Manuscript>>(shelf.list());
                    },
                    [](std::string_view) { return true; }};
    found = lookup_page(cache_, std::move(listing), "中文", 0, matches, indexers_);
  });
  while (!waiting) std::this_thread::yield();
  // Long enough for the lookup to have reached its index, had it not waited.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = std::chrono::steady_clock::now();
  auto stored = outline_store::Catalogue(root_, cache_).cache_metrics("a.md", "r", outline_store::Metrics{1, 2, 3, {}});
  const auto waited = std::chrono::steady_clock::now() - before;
  long_operation.unlock();
  search.join();
  EXPECT_TRUE(stored.ok()) << stored.error();
  EXPECT_LT(waited, sqlite::kBusyWait / 2);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(matches, reference_search(shelf.texts(), "中文", 0));
}

TEST_F(SearchTest, AnUnflushedBuildOfAnotherBootIsDeletedAndRebuilt) {
  Shelf shelf(root_, 12, 3);
  ASSERT_TRUE(lookup(shelf.list(), "中").ok());
  {
    // As a bulk load leaves the file when the machine goes down under it.
    auto db = sqlite::Database::open(index_file());
    ASSERT_TRUE(db->exec("PRAGMA user_version=7; DELETE FROM term;").ok());
    ASSERT_TRUE(damaged_by_crash(7));
  }
  const auto answer_now = [&](std::string_view query, std::uint64_t offset) { return answer(shelf.list(), query, offset); };
  expect_naive(answer_now, shelf, "after the crash");
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  expect_whole_index(index_file(), shelf);
}

TEST_F(SearchTest, ListsMadeWhileTheIndexIsReadGiveTheNaiveReply) {
  Shelf shelf(root_, 13, 10);
  ASSERT_TRUE(lookup(shelf.list(), "中").ok());
  shelf.edit(2);  // stale: read from its file
  const auto rel = [&](std::size_t m) { return shelf.list()[m].item.rel; };
  struct Case {
    std::string name;
    std::vector<std::size_t> listed;
    std::set<std::string> may_list;  // empty: any path
  };
  const Case cases[] = {
      {"the whole root", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
      {"a part, as said", {0, 3, 7}, {rel(0), rel(3), rel(7)}},
      {"more than was said", {1, 2, 4, 9}, {rel(1)}},
      {"a manuscript twice", {5, 5, 0}, {}},
      {"nothing", {}, {rel(8)}},
  };
  for (const Case& c : cases) {
    std::vector<Manuscript> list;
    std::vector<std::pair<library::Item, std::string>> texts;
    for (std::size_t m : c.listed) {
      list.push_back(shelf.list()[m]);
      texts.push_back(shelf.texts()[m]);
    }
    const auto may_list = [&c](std::string_view path) { return c.may_list.empty() || c.may_list.contains(std::string(path)); };
    for (const std::string& query : std::vector<std::string>{"中", "中文好", "ab", "文\n", shelf.query(3)}) {
      for (std::uint64_t offset : {0, 150}) {
        auto found = listed(list, query, offset, may_list);
        ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
        const Matches expected = reference_search(texts, query, offset);
        EXPECT_EQ(found->total, expected.total) << c.name << " «" << query << "» at " << offset;
        EXPECT_EQ(found->hits, expected.hits) << c.name << " «" << query << "» at " << offset;
      }
    }
  }
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  expect_whole_index(index_file(), shelf);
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
  put("bad.md", "\xFF");
  write(scratch_ / "blocked", "");
  // Indexed first, or read at once: the same failures.
  for (bool at_once : {false, true}) {
    const auto find = [&](const std::vector<Manuscript>& list) { return at_once ? answer(list, "abc") : lookup(list, "abc"); };
    EXPECT_EQ(find(manuscripts({"a.md", "gone.md"})).error(), files::error(ENOENT));
    EXPECT_EQ(find(manuscripts({"bad.md", "gone.md"})).error(), files::read(root_ / "bad.md").error())
        << "the first failure in order";
    // Without a cache folder the files are read, and fail alike.
    Matches matches;
    EXPECT_EQ(lookup_page(scratch_ / "blocked" / "cache", manuscripts({"gone.md"}), "abc", 0, matches).error(),
              files::error(ENOENT));
    EXPECT_EQ(
        lookup_page(scratch_ / "blocked" / "cache", manuscripts({"gone.md"}), "abc", 0, matches, indexers_).error(),
        files::error(ENOENT));
  }
  // A list that cannot be made fails the lookup before anything else does.
  const auto unlisted = [](const std::function<void()>&) {
    return Result<std::vector<Manuscript>>(fail(std::string("ROOT_OFFLINE")));
  };
  const auto any = [](std::string_view) { return true; };
  struct Case {
    std::string name;
    fs::path cache;
    std::string query;
  };
  const Case cases[] = {{"with an index", cache_, "abc"},
                        {"with a cache that cannot be made", scratch_ / "blocked" / "cache", "abc"},
                        {"with a query too long", cache_, std::string(kMaxQueryCharacters + 1, 'a')}};
  ASSERT_TRUE(indexers_.wait(std::chrono::seconds(60)));
  auto indexed = lookup(manuscripts({"a.md"}), "abc");
  ASSERT_TRUE(indexed.ok()) << indexed.error();
  for (const Case& c : cases) {
    Matches matches;
    EXPECT_EQ(lookup_page(c.cache, Listing{unlisted, any}, c.query, 0, matches, indexers_).error(), "ROOT_OFFLINE") << c.name;
  }
  // A list whose making throws fails the lookup as a failed task does; the
  // lookup does not wait for it forever.
  const auto thrown = [](const std::function<void()>&) -> Result<std::vector<Manuscript>> {
    throw std::runtime_error("the walk broke");
  };
  for (const Case& c : cases) {
    Matches matches;
    EXPECT_EQ(lookup_page(c.cache, Listing{thrown, any}, c.query, 0, matches, indexers_).error(),
              "task failed: the walk broke")
        << c.name;
  }
}

}  // namespace
}  // namespace velloma::search
