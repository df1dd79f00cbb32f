// A common query selects nearly every block, and reading the blocks' bodies
// out of SQLite is then most of a lookup. The rows are therefore listed by
// their ids alone (index reads) and, while the listing goes on, read by a
// few readers, each on a connection of its own kept between lookups,
// taking short runs of ids one after another, so that a reader slowed by a
// busy processor reads less rather than holding up the rest. While the
// caller's read transaction holds its shared lock no writer can commit, so
// every reader sees the same rows. A reader that
// cannot start at once, because a writer is already waiting for that lock,
// takes no ids; one that fails leaves the run it failed on to the caller.
#include "outline/search_candidates.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "base/in_parallel.hpp"
#include "base/json.hpp"
#include "outline/search.hpp"
#include "outline/search_occurrences.hpp"
#include "outline/search_readers.hpp"
#include "base/utf8.hpp"

namespace velloma::search {

namespace {

constexpr std::string_view kPhraseIds = "SELECT rowid FROM gram WHERE gram MATCH ?";
constexpr std::string_view kTermIds = "SELECT id FROM term WHERE key=?";
constexpr std::string_view kEveryId = "SELECT id FROM blocks";
constexpr std::string_view kSearchedIds = "SELECT id FROM blocks WHERE path IN(SELECT value FROM json_each(?))";
constexpr std::string_view kBlock = "SELECT path,at,body FROM blocks WHERE id=?";
constexpr std::string_view kJournalMode = "PRAGMA journal_mode";

// Ids a reader takes at a time.
constexpr std::size_t kIdsPerRun = 16;

// A candidate and the slot of its path.
using Found = std::pair<std::size_t, Candidate>;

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
  excluded = search.others.size() <= search.slots->size();
  auto paths = excluded ? paths_json(search.others, [](std::string_view p) { return p; })
                        : paths_json(*search.slots, [](const auto& entry) { return entry.first; });
  if (!paths) return paths.failure();
  auto found = ids(db, kSearchedIds, *paths);
  if (!found) return found.failure();
  std::sort(found->begin(), found->end());
  return found;
}

// The ids to read, handed out a run at a time as the index yields them.
class Runs {
 public:
  // Ids the index yielded.
  void add(std::span<const std::int64_t> more) {
    {
      std::lock_guard lock(mutex_);
      ids_.insert(ids_.end(), more.begin(), more.end());
    }
    more_.notify_all();
  }

  // No more ids will come.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    more_.notify_all();
  }

  // Whether every id is handed out and no more will come.
  bool done() {
    std::lock_guard lock(mutex_);
    return closed_ && next_ == ids_.size();
  }

  // The next run, waiting for it while more ids may come; empty once every
  // id is handed out.
  std::vector<std::int64_t> take() {
    std::unique_lock lock(mutex_);
    more_.wait(lock, [this] { return closed_ || ids_.size() - next_ >= kIdsPerRun; });
    const std::size_t n = std::min(kIdsPerRun, ids_.size() - next_);
    std::vector<std::int64_t> run(ids_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  ids_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    return run;
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<std::int64_t> ids_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

// Ids handed to the readers this many at a time as the index yields them.
constexpr std::size_t kIdsPerBatch = 256;

// Hands the readers the ids of the blocks the strategy selects among the
// searched paths' blocks, as the index yields them. Blocks of other paths
// are only left out to save reading them: the readers keep only blocks of
// searched paths.
Result<void> select(sqlite::Database& db, const Search& search, Runs& runs) {
  std::optional<std::vector<std::int64_t>> narrow;
  bool excluded = false;
  if (!search.others.empty()) {
    auto found = narrowing(db, search, excluded);
    if (!found) return found.failure();
    narrow = std::move(*found);
  }
  std::vector<std::int64_t> batch;
  const auto hand_over = [&] {
    runs.add(batch);
    batch.clear();
  };
  if (search.strategy == Strategy::every_block && narrow && !excluded) {
    for (std::size_t i = 0; i < narrow->size(); i += kIdsPerBatch) {
      batch.assign(narrow->begin() + static_cast<std::ptrdiff_t>(i),
                   narrow->begin() + static_cast<std::ptrdiff_t>(std::min(narrow->size(), i + kIdsPerBatch)));
      hand_over();
    }
    return {};
  }
  std::string_view sql = kEveryId;
  std::optional<std::string> value;
  if (search.strategy == Strategy::phrase) {
    sql = kPhraseIds;
    value = every_trigram(search.query);
  } else if (search.strategy == Strategy::term) {
    sql = kTermIds;
    value = std::string(search.query);
  }
  auto rows = db.prepare(sql);
  if (!rows) return rows.failure();
  if (value) {
    if (auto b = rows->bind(1, *value); !b) return b.failure();
  }
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    const std::int64_t id = rows->column_int(0);
    if (narrow && std::binary_search(narrow->begin(), narrow->end(), id) == excluded) continue;
    batch.push_back(id);
    if (batch.size() == kIdsPerBatch) hand_over();
  }
  if (!batch.empty()) hand_over();
  return {};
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
      auto where = search.slots->find(block.column_view(0));
      const std::uint64_t n = where == search.slots->end() ? 0 : occurrences(block.column_view(2), search.query);
      if (n > 0) out.push_back({where->second, Candidate{static_cast<std::uint64_t>(block.column_int(1)), id, n}});
    }
    block.reset();
  }
  return out;
}

// What one reader read, and the run it failed on, if it did.
struct Share {
  std::vector<Found> found;
  std::vector<std::int64_t> failed;
};

// Reads runs until none is left; stops at the first that fails.
Result<void> read_runs(sqlite::Database& db, Runs& runs, const Search& search, Share& share) {
  auto block = db.prepare(kBlock);
  if (!block) return block.failure();
  for (auto run = runs.take(); !run.empty(); run = runs.take()) {
    auto found = read(*block, run, search);
    if (!found) {
      share.failed = std::move(run);
      return found.failure();
    }
    share.found.insert(share.found.end(), found->begin(), found->end());
  }
  return {};
}

// One reader on a connection of its own, there only to share the work:
// when it cannot start, or the database would make it wait, it takes no run.
void help(const std::filesystem::path& file, Runs& runs, const Search& search, Share& share) {
  if (runs.done()) return;
  auto reader = Reader::take(file);
  if (!reader) return;
  auto reading = sqlite::Transaction::begin(reader->db());
  if (!reading) return;
  if (!read_runs(reader->db(), runs, search, share)) reader->discard();
}

// Whether other connections see the caller's snapshot: not so in WAL mode,
// where a writer can commit beside readers.
bool snapshot_shared(sqlite::Database& db) {
  auto mode = db.prepare(kJournalMode);
  if (!mode) return false;
  auto row = mode->step();
  return row && *row && mode->column_view(0) != "wal";
}

unsigned reader_count() { return std::min(std::max(1u, std::thread::hardware_concurrency()), kMostThreads); }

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

Candidates::Candidates(std::vector<std::pair<std::size_t, Candidate>> found, std::size_t slots)
    : starts_(slots + 1) {
  // Placed slot by slot (a count of each first), then put in text order.
  for (const auto& f : found) ++starts_[f.first + 1];
  for (std::size_t s = 0; s < slots; ++s) starts_[s + 1] += starts_[s];
  blocks_.resize(found.size());
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for (const auto& [slot, c] : found) blocks_[next[slot]++] = c;
  for (std::size_t s = 0; s < slots; ++s) {
    std::sort(blocks_.begin() + static_cast<std::ptrdiff_t>(starts_[s]),
              blocks_.begin() + static_cast<std::ptrdiff_t>(starts_[s + 1]),
              [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  }
}

Result<Candidates> candidates(sqlite::Database& db, const std::filesystem::path& file, const Search& search) {
  // The first task lists the ids on the caller's connection, then reads
  // with the others, which read on their own while the index yields more.
  const unsigned most = snapshot_shared(db) ? reader_count() : 1;
  Runs runs;
  std::vector<Share> shares(most);
  Result<void> chosen;
  Result<void> own;
  in_parallel(most, 1, [&](std::size_t r) {
    if (r > 0) return help(file, runs, search, shares[r]);
    chosen = select(db, search, runs);
    runs.close();
    // The caller's connection takes runs until none is left, whatever the
    // readers do; a failure on it is the lookup's.
    if (chosen) own = read_runs(db, runs, search, shares[0]);
  });
  if (!chosen) return chosen.failure();
  if (!own) return own.failure();

  std::vector<Found> all;
  for (Share& share : shares) {
    if (!share.failed.empty()) {
      auto block = db.prepare(kBlock);
      if (!block) return block.failure();
      auto found = read(*block, share.failed, search);
      if (!found) return found.failure();
      share.found.insert(share.found.end(), found->begin(), found->end());
    }
    all.insert(all.end(), share.found.begin(), share.found.end());
  }
  return Candidates(std::move(all), search.slots->size());
}

}  // namespace velloma::search
