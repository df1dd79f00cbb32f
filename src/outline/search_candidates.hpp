// The candidate blocks of a lookup, inside `search`: the blocks of the
// searched manuscripts that the query's strategy selects, each with the
// number of occurrences it holds. Used by the lookup only.
//
// Threads: runs on the caller's thread and on the helper threads of
// `in_parallel`: the caller's connection on one of them at a time, each
// other reader on a connection of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace velloma::search {

// How the index narrows the blocks to read: the trigram index for a query
// of three or more characters, the unigrams and bigrams for one or two Han
// characters, none (every block) for the others.
enum class Strategy { phrase, term, every_block };

Strategy strategy(std::string_view query, std::size_t characters);

struct Candidate {
  std::uint64_t at = 0;  // UTF-16 offset of the block in its manuscript
  std::int64_t id = 0;   // the block's row
  std::uint64_t count = 0;
};

// Where the candidates are looked for. `slots` numbers the searched paths
// from 0; `others` lists the paths whose blocks the index holds but are
// not searched.
struct Search {
  std::string_view query;
  Strategy strategy = Strategy::every_block;
  const std::unordered_map<std::string_view, std::size_t>* slots = nullptr;
  std::vector<std::string_view> others;
};

// The blocks holding the query, slot after slot, each slot's in text order.
class Candidates {
 public:
  Candidates(std::vector<std::pair<std::size_t, Candidate>> found, std::size_t slots);

  std::span<const Candidate> of(std::size_t slot) const {
    return std::span<const Candidate>(blocks_).subspan(starts_[slot], starts_[slot + 1] - starts_[slot]);
  }

 private:
  std::vector<Candidate> blocks_;
  std::vector<std::size_t> starts_;  // slot s's blocks start at starts_[s]
};

// `db` must be inside a read transaction, which keeps the database as it is
// while other connections read it too.
Result<Candidates> candidates(sqlite::Database& db, const std::filesystem::path& file, const Search& search);

}  // namespace velloma::search
