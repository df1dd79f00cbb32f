// A common query selects nearly every block, and reading the blocks' bodies
// out of SQLite is then most of a lookup. The rows are therefore first
// listed by their ids alone (index reads), then read by a few readers, each
// on its own connection, taking short runs of ids one after another, so
// that a reader slowed by a busy processor reads less rather than holding
// up the rest. While the caller's read transaction holds its shared lock no
// writer can commit, so every reader sees the same rows. A reader that
// cannot start at once, because a writer is already waiting for that lock,
// takes no ids; one that fails leaves the run it failed on to the caller.
#include "outline/search_candidates.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include "base/in_parallel.hpp"
#include "base/json.hpp"
#include "outline/search.hpp"
#include "outline/search_occurrences.hpp"
#include "base/utf8.hpp"

namespace velloma::search {

namespace {

constexpr std::string_view kPhraseIds = "SELECT rowid FROM gram WHERE gram MATCH ?";
constexpr std::string_view kTermIds = "SELECT id FROM term WHERE key=?";
constexpr std::string_view kEveryId = "SELECT id FROM blocks";
constexpr std::string_view kSearchedIds = "SELECT id FROM blocks WHERE path IN(SELECT value FROM json_each(?))";
constexpr std::string_view kBlock = "SELECT path,at,body FROM blocks WHERE id=?";
constexpr std::string_view kJournalMode = "PRAGMA journal_mode";
// A reader reads each page once: a few pages of cache keep the B-tree's
// upper levels, and a short-lived thread does not fault in megabytes of
// fresh memory for pages it never reads again.
constexpr std::string_view kReaderCache = "PRAGMA cache_size=16";

// Fewer ids than this per reader are not worth a connection of their own.
constexpr std::size_t kIdsPerReader = 64;
// Ids a reader takes at a time.
constexpr std::size_t kIdsPerRun = 16;

// A candidate and its place in the list.
struct Found {
  std::size_t place = 0;
  Candidate candidate;
};

// The query as one FTS5 phrase: nothing in it can be read as syntax.
std::string phrase(std::string_view query) {
  std::string out = "\"";
  for (char c : query) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

// Every three characters of the query as a phrase of its own, all of them
// required wherever they stand: the blocks that hold them all include those
// that hold the query, whose occurrences the readers count, and the index
// need not match their places, which is most of a long phrase's work.
std::string every_trigram(std::string_view query) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < query.size(); i += utf8::sequence_length(static_cast<unsigned char>(query[i]))) {
    starts.push_back(i);
  }
  starts.push_back(query.size());
  std::set<std::string_view> seen;
  std::string out;
  for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
    const std::string_view trigram = query.substr(starts[k], starts[k + 3] - starts[k]);
    if (!seen.insert(trigram).second) continue;
    if (!out.empty()) out += " AND ";
    out += phrase(trigram);
  }
  return out;
}

Result<std::vector<std::int64_t>> ids(sqlite::Database& db, std::string_view sql, std::optional<std::string> value) {
  auto rows = db.prepare(sql);
  if (!rows) return rows.failure();
  if (value) {
    if (auto b = rows->bind(1, *value); !b) return b.failure();
  }
  std::vector<std::int64_t> out;
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    out.push_back(rows->column_int(0));
  }
  return out;
}

template <class Paths, class Path>
Result<std::string> paths_json(const Paths& paths, Path path_of) {
  json::Json list = json::Json::array();
  for (const auto& p : paths) list.push_back(path_of(p));
  return json::compact(list);
}

// The sorted ids of the blocks of the searched paths, or of the other
// paths, whichever list is shorter (`excluded` then).
Result<std::vector<std::int64_t>> narrowing(sqlite::Database& db, const Search& search, bool& excluded) {
  excluded = search.others.size() <= search.places->size();
  auto paths = excluded ? paths_json(search.others, [](std::string_view p) { return p; })
                        : paths_json(*search.places, [](const auto& entry) { return entry.first; });
  if (!paths) return paths.failure();
  auto found = ids(db, kSearchedIds, *paths);
  if (!found) return found.failure();
  std::sort(found->begin(), found->end());
  return found;
}

// The sorted ids of the blocks the strategy selects among the searched
// paths' blocks. Blocks of other paths are only left out to save reading
// them: the readers keep only blocks of searched paths.
Result<std::vector<std::int64_t>> selected(sqlite::Database& db, const Search& search) {
  std::optional<std::vector<std::int64_t>> narrow;
  bool excluded = false;
  if (!search.others.empty()) {
    auto found = narrowing(db, search, excluded);
    if (!found) return found.failure();
    narrow = std::move(*found);
  }
  Result<std::vector<std::int64_t>> chosen = std::vector<std::int64_t>();
  switch (search.strategy) {
    case Strategy::phrase: chosen = ids(db, kPhraseIds, every_trigram(search.query)); break;
    case Strategy::term: chosen = ids(db, kTermIds, std::string(search.query)); break;
    case Strategy::every_block:
      if (narrow && !excluded) return std::move(*narrow);
      chosen = ids(db, kEveryId, std::nullopt);
      break;
  }
  if (!chosen) return chosen.failure();
  std::sort(chosen->begin(), chosen->end());
  if (!narrow) return chosen;
  std::vector<std::int64_t> kept;
  if (excluded) {
    std::set_difference(chosen->begin(), chosen->end(), narrow->begin(), narrow->end(), std::back_inserter(kept));
  } else {
    std::set_intersection(chosen->begin(), chosen->end(), narrow->begin(), narrow->end(), std::back_inserter(kept));
  }
  return kept;
}

// Reads the blocks of `slice` with `block` (kBlock) and keeps those holding
// the query.
Result<std::vector<Found>> read(sqlite::Statement& block, std::span<const std::int64_t> slice, const Search& search) {
  std::vector<Found> out;
  for (std::int64_t id : slice) {
    if (auto b = block.bind(1, id); !b) return b.failure();
    auto row = block.step();
    if (!row) {
      block.reset();
      return row.failure();
    }
    if (*row) {
      auto where = search.places->find(block.column_view(0));
      const std::uint64_t n = where == search.places->end() ? 0 : occurrences(block.column_view(2), search.query);
      if (n > 0) {
        const Candidate c{static_cast<std::uint64_t>(block.column_int(1)), id, n};
        for (std::size_t place : where->second) out.push_back({place, c});
      }
    }
    block.reset();
  }
  return out;
}

// The ids to read, handed out a run at a time.
class Runs {
 public:
  explicit Runs(std::span<const std::int64_t> ids) : ids_(ids) {}

  // The next run, empty when none is left.
  std::span<const std::int64_t> take() {
    const std::size_t from = std::min(next_.fetch_add(kIdsPerRun, std::memory_order_relaxed), ids_.size());
    return ids_.subspan(from, std::min(kIdsPerRun, ids_.size() - from));
  }

 private:
  std::span<const std::int64_t> ids_;
  std::atomic<std::size_t> next_{0};
};

// What one reader read, and the run it failed on, if it did.
struct Share {
  std::vector<Found> found;
  std::span<const std::int64_t> failed;
};

// Reads runs until none is left; stops at the first that fails.
Result<void> read_runs(sqlite::Database& db, Runs& runs, const Search& search, Share& share) {
  auto block = db.prepare(kBlock);
  if (!block) return block.failure();
  for (auto run = runs.take(); !run.empty(); run = runs.take()) {
    auto found = read(*block, run, search);
    if (!found) {
      share.failed = run;
      return found.failure();
    }
    share.found.insert(share.found.end(), found->begin(), found->end());
  }
  return {};
}

// One reader on its own connection, there only to share the work: when it
// cannot start, or the database would make it wait, it takes no run.
void help(const std::filesystem::path& file, Runs& runs, const Search& search, Share& share) {
  auto db = sqlite::Database::open(file, std::chrono::milliseconds(0));
  if (!db) return;
  if (auto small = db->exec(std::string(kReaderCache)); !small) return;
  auto reading = sqlite::Transaction::begin(*db);
  if (!reading) return;
  (void)read_runs(*db, runs, search, share);
}

// Whether other connections see the caller's snapshot: not so in WAL mode,
// where a writer can commit beside readers.
bool snapshot_shared(sqlite::Database& db) {
  auto mode = db.prepare(kJournalMode);
  if (!mode) return false;
  auto row = mode->step();
  return row && *row && mode->column_view(0) != "wal";
}

unsigned reader_count(std::size_t ids) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::size_t>(ids / kIdsPerReader, 1, std::min(cores, kMostThreads)));
}

}  // namespace

Strategy strategy(std::string_view query, std::size_t characters) {
  // FTS5 reads its query up to the first NUL, so a phrase holding one would
  // lose its end: such a query reads every block instead.
  if (characters > 2) return query.find('\0') == std::string_view::npos ? Strategy::phrase : Strategy::every_block;
  for (char32_t c : utf8::to_utf32(query)) {
    if (!han(c)) return Strategy::every_block;
  }
  return Strategy::term;
}

Result<std::vector<std::vector<Candidate>>> candidates(sqlite::Database& db, const std::filesystem::path& file,
                                                       const Search& search) {
  auto chosen = selected(db, search);
  if (!chosen) return chosen.failure();
  const std::span<const std::int64_t> all(*chosen);

  const unsigned count = all.empty() ? 0 : snapshot_shared(db) ? reader_count(all.size()) : 1;
  Runs runs(all);
  std::vector<Share> shares(std::max(count, 1u));
  Result<void> own;
  {
    std::vector<std::jthread> threads;
    for (unsigned r = 1; r < count; ++r) {
      // Without a thread to spare, the caller reads more.
      try {
        threads.emplace_back([&, r] { help(file, runs, search, shares[r]); });
      } catch (const std::system_error&) {
        break;
      }
    }
    // The caller takes runs until none is left, whatever the readers do;
    // a failure on its own connection is the lookup's.
    own = read_runs(db, runs, search, shares[0]);
  }
  if (!own) return own.failure();

  std::vector<std::vector<Candidate>> out(search.manuscripts);
  for (Share& share : shares) {
    if (!share.failed.empty()) {
      auto block = db.prepare(kBlock);
      if (!block) return block.failure();
      auto found = read(*block, share.failed, search);
      if (!found) return found.failure();
      share.found.insert(share.found.end(), found->begin(), found->end());
    }
    for (const Found& f : share.found) out[f.place].push_back(f.candidate);
  }
  return out;
}

}  // namespace velloma::search
