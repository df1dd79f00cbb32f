/*
 * Turns one manuscript into index rows and brings the tables `blocks`, `gram` and `term` in line
 * with it. `prepare` reads the text, cuts it into blocks and derives their Han keys without
 * touching a database; a `Writer` then compares the result with the stored blocks place by place
 * and writes the difference. The row in `indexed` vouches for the others: blocks without one are
 * written anew. A bulk load takes the steps apart: `write_unstamped` gathers key pairs,
 * `add_terms` writes them and `stamp_if` stamps afterwards. No transaction is opened here, so the
 * caller decides what commits together.
 */
#include "outline/search_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "base/files.hpp"
#include "outline/search.hpp"

namespace velloma::search {

namespace {

// Parameters are bound by position: the order of the question marks has to match the order of the
// arguments given to `Writer::run`.
constexpr std::string_view kOldBlocks = "SELECT id,at,body FROM blocks WHERE path=? ORDER BY at";
constexpr std::string_view kBlockIds = "SELECT id FROM blocks WHERE path=? ORDER BY at";
constexpr std::string_view kHasStamp = "SELECT 1 FROM indexed WHERE path=?";
constexpr std::string_view kInsertBlock = "INSERT INTO blocks(path,at,body) VALUES(?,?,?)";
constexpr std::string_view kMoveBlock = "UPDATE blocks SET at=? WHERE id=?";
constexpr std::string_view kChangeBlock = "UPDATE blocks SET at=?,body=? WHERE id=?";
constexpr std::string_view kDeleteBlock = "DELETE FROM blocks WHERE id=?";
constexpr std::string_view kInsertGram = "INSERT INTO gram(rowid,body) VALUES(?,?)";
constexpr std::string_view kDeleteGram = "DELETE FROM gram WHERE rowid=?";
// A row already there is the row wanted: blocks left by an interrupted
// build may have some of their rows.
constexpr std::string_view kInsertTerm = "INSERT OR IGNORE INTO term VALUES(?,?)";
constexpr std::string_view kDeleteTerm = "DELETE FROM term WHERE key=? AND id=?";
constexpr std::string_view kInsertIndexed = "INSERT OR REPLACE INTO indexed VALUES(?,?,?)";
constexpr std::string_view kForgetStamp = "DELETE FROM indexed WHERE path=?";

// Many rows to one statement: running a statement costs more than the row
// it inserts.
constexpr std::size_t kTermsPerStatement = 64;
// The text ends in one "(?,?)" and gains 63 more, so a full statement takes 64 rows and 128
// parameters. It is built once and kept, because `Writer::statement` finds a prepared statement by
// the address of its text.
const std::string& insert_terms_sql() {
  static const std::string sql = [] {
    std::string out(kInsertTerm);
    for (std::size_t i = 1; i < kTermsPerStatement; ++i) out += ",(?,?)";
    return out;
  }();
  return sql;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The scalar value of the valid UTF-8 character at `at`, and its length.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // The mask keeps the value bits of the lead byte. For E4 B8 AD the length is 3 and the mask
  // 0x0F, which leaves 4; the two bytes after it make that 0x138 and then 0x4E2D.
  length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

// The bytes at..at+length from the top of a key, after `used` bytes.
Key pack(std::string_view text, std::size_t at, std::size_t length, std::size_t used) {
  Key key = 0;
  for (std::size_t i = 0; i < length; ++i) {
    key |= Key{static_cast<unsigned char>(text[at + i])} << (8 * (7 - used - i));
  }
  return key;
}

// Two overloads under one name let `run` bind text and integers from a single argument list.
Result<void> bind_value(sqlite::Statement& statement, int index, std::string_view text) {
  return statement.bind(index, text);
}
Result<void> bind_value(sqlite::Statement& statement, int index, std::int64_t value) {
  return statement.bind(index, value);
}

// The keys of `a` that `b` lacks.
std::vector<Key> minus(const std::vector<Key>& a, const std::vector<Key>& b) {
  std::vector<Key> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

Cut cut(std::string_view text) {
  Cut out;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= kBlockBytes) {
      out.blocks.push_back({start, text.size()});
      break;
    }
    // More than `kBlockBytes` are left here, so `text[limit]` exists. It would be the first byte
    // of the next block, and stepping back from continuation bytes keeps a character from being
    // split.
    std::size_t limit = start + kBlockBytes;
    while (limit > start && continuation(static_cast<unsigned char>(text[limit]))) --limit;
    const std::size_t line_end = text.substr(start, limit - start).rfind('\n');
    std::size_t end = limit;
    if (line_end != std::string_view::npos) {
      end = start + line_end + 1;
    } else {
      out.longline = true;
    }
    out.blocks.push_back({start, end});
    start = end;
  }
  return out;
}

// Counts one unit for each byte that starts a character and a second for a four-byte one, which
// UTF-16 writes as a surrogate pair: one ASCII letter, one three-byte and one four-byte character
// give 1 + 1 + 2 = 4.
std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char b : text) n += !continuation(b) + (b >= 0xF0);
  return n;
}

// Size and modification time in nanoseconds, so a change of either makes the manuscript stale. 120
// bytes at 5 s and 42 ns give "120-5000000042": the nanoseconds are padded to nine digits, without
// which 5 s 42 ns and 54 s 2 ns would read alike.
Result<std::string> stamp(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(files::error(errno));
  if (st.st_mtim.tv_sec < 0) return fail(std::string(files::kTimeBeforeEpoch));
  std::string nanoseconds = std::to_string(st.st_mtim.tv_nsec);
  if (st.st_mtim.tv_sec > 0) {
    nanoseconds = std::to_string(st.st_mtim.tv_sec) + std::string(9 - nanoseconds.size(), '0') + nanoseconds;
  }
  return std::to_string(st.st_size) + "-" + nanoseconds;
}

// Every Han character gives a key, and so does every pair standing side by side; any other
// character breaks the pairing. Two Han characters A and B in "ABaA" push A, B, AB and A again,
// and three keys remain. The result is sorted and free of duplicates, which `minus` relies on.
std::vector<Key> keys(std::string_view body) {
  std::vector<Key> out;
  std::size_t previous = std::string_view::npos;  // start of the Han character before
  std::size_t previous_length = 0;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t length = 0;
    const char32_t c = decode(body, at, length);
    if (han(c)) {
      out.push_back(pack(body, at, length, 0));
      if (previous != std::string_view::npos) {
        out.push_back(pack(body, previous, previous_length, 0) | pack(body, at, length, previous_length));
      }
      previous = at;
      previous_length = length;
    } else {
      previous = std::string_view::npos;
    }
    at += length;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Undoes `pack`, stopping at the first zero byte or after all eight. The view points into `bytes`,
// so it holds only until that buffer is reused or goes away.
std::string_view key_text(Key key, char (&bytes)[8]) {
  std::size_t n = 0;
  for (; n < 8; ++n) {
    const auto byte = static_cast<char>(key >> (8 * (7 - n)));
    if (byte == 0) break;
    bytes[n] = byte;
  }
  return std::string_view(bytes, n);
}

Result<std::string> normalized_file(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.failure();
  // Text with neither a byte order mark nor a carriage return is moved out as read, which spares a
  // pass over it.
  if (!bytes->starts_with("\xEF\xBB\xBF") && bytes->find('\r') == std::string::npos) return std::move(*bytes);
  return normalize(*bytes);
}

// `keys[i]` belongs to `blocks[i]`, a pairing `replace_blocks` depends on. Blocks are offsets
// rather than views, so they stay right when the text is moved along with them.
Result<Prepared> prepare(std::string rel, std::string stamp, const std::filesystem::path& path) {
  auto text = normalized_file(path);
  if (!text) return text.failure();
  Prepared out{std::move(rel), std::move(stamp), std::move(*text), {}, {}};
  out.blocks = cut(out.text);
  out.keys.reserve(out.blocks.blocks.size());
  for (const Block& b : out.blocks.blocks) out.keys.push_back(keys(std::string_view(out.text).substr(b.from, b.to - b.from)));
  return out;
}

// Prepares a statement on first use and finds it again by the address of its text, not its
// content; pass the constants above, never a temporary string. Callers keep the returned pointer
// while asking for another, as `add_terms` does, so `statements_` has to leave its elements in
// place as it grows.
Result<sqlite::Statement*> Writer::statement(std::string_view sql) {
  for (auto& [text, prepared] : statements_) {
    if (text.data() == sql.data()) return &prepared;
  }
  auto prepared = db_->prepare(sql);
  if (!prepared) return prepared.failure();
  statements_.emplace_back(sql, std::move(*prepared));
  return &statements_.back().second;
}

template <class... Values>
Result<void> Writer::run(std::string_view sql, const Values&... values) {
  auto s = statement(sql);
  if (!s) return s.failure();
  int index = 0;
  // The fold binds from parameter 1 upwards and, after a failure, binds nothing more and carries
  // that failure to the end.
  Result<void> bound;
  ((bound = bound ? bind_value(**s, ++index, values) : bound), ...);
  if (!bound) {
    (*s)->reset();
    return bound;
  }
  return (*s)->run();
}

// Rows come in text order, since `replace_blocks` matches them with the new blocks by place. The
// statement is reset on every way out of the loop because it is cached and would otherwise keep
// its read open.
Result<std::vector<Writer::Old>> Writer::old_blocks(std::string_view rel) {
  auto s = statement(kOldBlocks);
  if (!s) return s.failure();
  sqlite::Statement& rows = **s;
  if (auto b = rows.bind(1, rel); !b) return b.failure();
  std::vector<Old> out;
  for (;;) {
    auto row = rows.step();
    if (!row) {
      rows.reset();
      return row.failure();
    }
    if (!*row) break;
    out.push_back({rows.column_int(0), rows.column_int(1), rows.column_text(2)});
  }
  rows.reset();
  return out;
}

Result<bool> Writer::has_stamp(std::string_view rel) {
  auto s = statement(kHasStamp);
  if (!s) return s.failure();
  if (auto b = (*s)->bind(1, rel); !b) return b.failure();
  auto row = (*s)->step();
  (*s)->reset();
  if (!row) return row.failure();
  return *row;
}

// `term` rows are deleted by key and id, so the keys are worked out again from the stored body.
Result<void> Writer::forget(const Old& block) {
  if (auto r = remove_keys(keys(block.body), block.id); !r) return r;
  if (auto r = run(kDeleteGram, block.id); !r) return r;
  return run(kDeleteBlock, block.id);
}

Result<std::int64_t> Writer::insert_block(std::string_view rel, std::int64_t at, std::string_view body) {
  if (auto r = run(kInsertBlock, rel, at, body); !r) return r.failure();
  // Read before the insert into `gram`, which could change the last row id. The full-text row then
  // takes the block's id as its own.
  const std::int64_t id = db_->last_row();
  if (auto r = run(kInsertGram, id, body); !r) return r.failure();
  return id;
}

// With `added` the pairs are only gathered, and the caller has to pass them to `add_terms` later;
// without it they are written at once.
Result<void> Writer::add_keys(const std::vector<Key>& keys, std::int64_t id, std::vector<Pair>* added) {
  if (added) {
    for (Key key : keys) added->push_back({key, id});
    return {};
  }
  std::vector<Pair> pairs;
  pairs.reserve(keys.size());
  for (Key key : keys) pairs.push_back({key, id});
  return add_terms(pairs);
}

Result<void> Writer::remove_keys(const std::vector<Key>& keys, std::int64_t id) {
  char bytes[8];
  for (Key key : keys) {
    if (auto r = run(kDeleteTerm, key_text(key, bytes), id); !r) return r;
  }
  return {};
}

// Goes by full statements while 64 pairs or more are left, then one by one: 130 pairs take two
// full statements and two single ones.
Result<void> Writer::add_terms(std::span<const Pair> pairs) {
  auto many = statement(insert_terms_sql());
  if (!many) return many.failure();
  auto one = statement(kInsertTerm);
  if (!one) return one.failure();
  // One buffer per row: with a shared one, all the views from `key_text` would end up showing the
  // last key.
  char bytes[kTermsPerStatement][8];
  while (!pairs.empty()) {
    const std::size_t n = pairs.size() >= kTermsPerStatement ? kTermsPerStatement : 1;
    sqlite::Statement& insert = n == 1 ? **one : **many;
    for (std::size_t i = 0; i < n; ++i) {
      const int at = static_cast<int>(2 * i + 1);
      if (auto b = insert.bind_static(at, key_text(pairs[i].key, bytes[i])); !b) return b;
      if (auto b = insert.bind(at + 1, pairs[i].id); !b) return b;
    }
    if (auto r = insert.run(); !r) return r;
    pairs = pairs.subspan(n);
  }
  return {};
}

Result<void> Writer::replace_blocks(const Prepared& manuscript, std::vector<Pair>* added,
                                    std::vector<std::int64_t>* ids) {
  auto old = old_blocks(manuscript.rel);
  if (!old) return old.failure();
  auto trusted = has_stamp(manuscript.rel);
  if (!trusted) return trusted.failure();
  // Without a stamp the blocks may lack some of their `term` rows, so comparing bodies would leave
  // those gaps unfilled. They are all removed and inserted afresh below.
  if (!*trusted) {
    for (const Old& block : *old) {
      if (auto r = forget(block); !r) return r;
    }
    old->clear();
  }
  const std::vector<Block>& blocks = manuscript.blocks.blocks;
  std::int64_t at = 0;
  // Runs to the longer of the two lists: with three old blocks and two new ones, the first two
  // places are compared and the third is forgotten.
  for (std::size_t i = 0; i < std::max(blocks.size(), old->size()); ++i) {
    if (i >= blocks.size()) {
      if (auto r = forget((*old)[i]); !r) return r;
      continue;
    }
    const std::string_view body = std::string_view(manuscript.text).substr(blocks[i].from, blocks[i].to - blocks[i].from);
    const std::vector<Key>& now = manuscript.keys[i];
    if (i >= old->size()) {
      auto id = insert_block(manuscript.rel, at, body);
      if (!id) return id.failure();
      if (auto r = add_keys(now, *id, added); !r) return r;
      if (ids) ids->push_back(*id);
    } else {
      // The block in the same place keeps its row, and of its rows in the
      // other tables only what changed is written.
      const Old& before = (*old)[i];
      if (before.body == body) {
        // An unchanged block still moves when text before it grows or shrinks: if the first block
        // goes from 10 units to 12, the second only has its `at` set from 10 to 12.
        if (before.at != at) {
          if (auto r = run(kMoveBlock, at, before.id); !r) return r;
        }
      } else {
        if (auto r = run(kChangeBlock, at, body, before.id); !r) return r;
        if (auto r = run(kDeleteGram, before.id); !r) return r;
        if (auto r = run(kInsertGram, before.id, body); !r) return r;
        // `before.body` is the text read ahead of the update. When AB becomes AC, the keys B and
        // AB go, C and AC come, and the row of A is left alone.
        const std::vector<Key> then = keys(before.body);
        if (auto r = remove_keys(minus(then, now), before.id); !r) return r;
        if (auto r = add_keys(minus(now, then), before.id, added); !r) return r;
      }
      if (ids) ids->push_back(before.id);
    }
    at += static_cast<std::int64_t>(utf16_units(body));
  }
  return {};
}

Result<void> Writer::stamp_rows(const Prepared& manuscript) {
  return run(kInsertIndexed, std::string_view(manuscript.rel), std::string_view(manuscript.stamp),
             std::int64_t{manuscript.blocks.longline});
}

// With `added` given, the stamp is written before the gathered pairs are. Both must commit in one
// transaction, or the stamp would vouch for missing `term` rows.
Result<void> Writer::write(const Prepared& manuscript, std::vector<Pair>* added) {
  if (auto r = replace_blocks(manuscript, added, nullptr); !r) return r;
  return stamp_rows(manuscript);
}

Result<void> Writer::write_unstamped(const Prepared& manuscript, std::vector<Pair>& added,
                                     std::vector<std::int64_t>& ids) {
  if (auto r = replace_blocks(manuscript, &added, &ids); !r) return r;
  // Dropped only after `replace_blocks`, which looks for the stamp to decide whether old rows can
  // be kept. Until `stamp_if` puts one back, an interrupted load leaves the manuscript marked as
  // not to be relied on.
  return run(kForgetStamp, std::string_view(manuscript.rel));
}

// Expects `ids` in text order, as `write_unstamped` gathers them. If the stored blocks now have
// other ids, they were replaced since, and the result is false with no stamp written.
Result<bool> Writer::stamp_if(const Prepared& manuscript, const std::vector<std::int64_t>& ids) {
  auto s = statement(kBlockIds);
  if (!s) return s.failure();
  sqlite::Statement& rows = **s;
  if (auto b = rows.bind(1, manuscript.rel); !b) return b.failure();
  std::vector<std::int64_t> now;
  for (;;) {
    auto row = rows.step();
    if (!row) {
      rows.reset();
      return row.failure();
    }
    if (!*row) break;
    now.push_back(rows.column_int(0));
  }
  rows.reset();
  if (now != ids) return false;
  if (auto r = stamp_rows(manuscript); !r) return r.failure();
  return true;
}

}  // namespace velloma::search
