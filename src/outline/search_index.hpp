// The search index of one root, inside `search`: the tables of "index.sqlite",
// how a manuscript is cut into blocks and its Chinese keys found, and how one
// manuscript's rows are replaced. Used by the lookup and the indexers only.
//
// A manuscript's rows are replaced so that what did not change is not
// written again: a block keeps its row id in its place of the manuscript,
// and of its `term` rows only the keys it lost or gained are deleted or
// inserted. The rows afterwards are those that deleting and inserting them
// all would leave, but for the row ids.
//
// Threads: a Database and a Writer belong to the thread that opened them;
// nothing else here has state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "library/cache_schema.hpp"

namespace velloma::search {

inline constexpr std::string_view kCreateIndex = cache_schema::kCreateSearch;

// A transaction of the indexer, its commit included, holds the write lock
// for about this long, well within the busy wait of the database's other
// writers.
inline constexpr std::chrono::milliseconds kBatchTime{2000};

// A block: bytes from..to of the normalised text.
struct Block {
  std::size_t from = 0;
  std::size_t to = 0;
};

struct Cut {
  std::vector<Block> blocks;
  bool longline = false;  // some block ends inside a line
};

// Blocks of at most kBlockBytes that end after a line feed unless a single
// line is longer than that.
Cut cut(std::string_view text);

// A manuscript's text, read and normalised; the bytes as read when there is
// nothing to change (the usual case), without a copy.
Result<std::string> normalized_file(const std::filesystem::path& path);

// UTF-16 code units of valid UTF-8 text.
std::uint64_t utf16_units(std::string_view text);

// "{size}-{modification time in ns}" of the file, links followed.
Result<std::string> stamp(const std::filesystem::path& path);

// A `term` key (one Han character or two in a row) packed into an integer:
// its UTF-8 bytes from the top, zeros below. Integers order as the keys'
// bytes do, which is how SQLite orders the text.
using Key = std::uint64_t;

// The distinct keys of a block's text, in order.
std::vector<Key> keys(std::string_view body);

// The key's text; `bytes` holds it.
std::string_view key_text(Key key, char (&bytes)[8]);

// A manuscript read and cut, ready to be written.
struct Prepared {
  std::string rel;
  std::string stamp;
  std::string text;  // normalised
  Cut blocks;
  std::vector<std::vector<Key>> keys;  // of each block
};

// Reads, normalises and cuts one manuscript; `stamp` is its stamp taken
// before the read, so a change during the read leaves it stale.
Result<Prepared> prepare(std::string rel, std::string stamp, const std::filesystem::path& path);

// A `term` row.
struct Pair {
  Key key = 0;
  std::int64_t id = 0;

  auto operator<=>(const Pair&) const = default;
};

// Writes manuscripts' rows on one connection, inside the caller's
// transactions. A manuscript's old rows are trusted to be whole only while
// it has its `indexed` row; blocks left without one are removed key by key
// rather than compared.
class Writer {
 public:
  explicit Writer(sqlite::Database& db) : db_(&db) {}

  // Replaces every row of the manuscript with those of its text, its stamp
  // included. The `term` rows it adds go into `added` when given (to be
  // added later with those of other manuscripts, in key order), else at
  // once.
  Result<void> write(const Prepared& manuscript, std::vector<Pair>* added = nullptr);

  // Like `write`, but without the stamp, which it removes: the manuscript
  // stays stale until `stamp_if` finds its blocks as they were written, the
  // rows `ids`, in order.
  Result<void> write_unstamped(const Prepared& manuscript, std::vector<Pair>& added, std::vector<std::int64_t>& ids);

  // Adds `term` rows, in the order given.
  Result<void> add_terms(std::span<const Pair> pairs);

  // Stamps a manuscript written unstamped if its blocks are still the rows
  // `ids`; answers whether it did.
  Result<bool> stamp_if(const Prepared& manuscript, const std::vector<std::int64_t>& ids);

 private:
  struct Old {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string body;
  };

  // The statement for `sql`, prepared on first use.
  Result<sqlite::Statement*> statement(std::string_view sql);
  template <class... Values>
  Result<void> run(std::string_view sql, const Values&... values);

  Result<void> replace_blocks(const Prepared& manuscript, std::vector<Pair>* added, std::vector<std::int64_t>* ids);
  Result<std::vector<Old>> old_blocks(std::string_view rel);
  Result<bool> has_stamp(std::string_view rel);
  Result<void> forget(const Old& block);
  Result<std::int64_t> insert_block(std::string_view rel, std::int64_t at, std::string_view body);
  Result<void> add_keys(const std::vector<Key>& keys, std::int64_t id, std::vector<Pair>* added);
  Result<void> remove_keys(const std::vector<Key>& keys, std::int64_t id);
  Result<void> stamp_rows(const Prepared& manuscript);

  sqlite::Database* db_;
  std::vector<std::pair<std::string_view, sqlite::Statement>> statements_;
};

}  // namespace velloma::search
