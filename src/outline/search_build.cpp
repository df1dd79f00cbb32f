#include "outline/search_build.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

#include "outline/search_index.hpp"

namespace velloma::search {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kIndexedRows = "SELECT path,stamp,longline FROM indexed";
constexpr std::string_view kTermEmpty = "SELECT NOT EXISTS(SELECT 1 FROM term)";
constexpr std::string_view kMark = "PRAGMA user_version";
constexpr std::string_view kSetMark = "PRAGMA user_version=";
constexpr std::string_view kNoAutomerge = "INSERT INTO gram(gram,rank) VALUES('automerge',0)";
constexpr std::string_view kLateCrisis = "INSERT INTO gram(gram,rank) VALUES('crisismerge',64)";
constexpr std::string_view kUsualAutomerge = "INSERT INTO gram(gram,rank) VALUES('automerge',4)";
constexpr std::string_view kUsualCrisis = "INSERT INTO gram(gram,rank) VALUES('crisismerge',16)";
// Pages of merge work per statement; a negative count merges every segment
// into one, a piece at a time.
constexpr std::string_view kMergeStep = "INSERT INTO gram(gram,rank) VALUES('merge',-256)";
constexpr std::string_view kUnflushed = "PRAGMA synchronous=OFF";
constexpr std::string_view kFlushed = "PRAGMA synchronous=FULL";
constexpr std::string_view kBootId = "/proc/sys/kernel/random/boot_id";
// Indexing touches pages all over the term table; a page cache that holds
// them saves reading and writing each again for every manuscript. SQLite
// takes the memory only as pages are used.
constexpr std::string_view kIndexingCache = "PRAGMA cache_size=-262144";
constexpr std::string_view kCacheSize = "PRAGMA cache_size";
constexpr std::string_view kSetCacheSize = "PRAGMA cache_size=";

constexpr std::uint64_t kBulkBytes = std::uint64_t{8} << 20;
constexpr std::size_t kWaveRows = std::size_t{1} << 21;  // 32 MiB of pairs
// A wave's rows go in as this many runs of neighbouring keys; see order_wave.
constexpr std::size_t kKeyRunsPerWave = 256;
// Manuscripts read ahead of the writer: at most this many bytes of text,
// and always one.
constexpr std::size_t kAheadBytes = std::size_t{32} << 20;
constexpr std::size_t kRowsPerCheck = 8192;

std::uint64_t g_bulk_bytes = kBulkBytes;
std::size_t g_wave_rows = kWaveRows;
std::function<void()> g_wave_seam;

// The order a wave's rows are inserted in. Each row is a descent into both
// `term` (by key) and `term_id` (by block), and what costs is a descent to a
// page out of the processor's caches. In key order `term` is walked through,
// but the rows of one key belong to blocks all over the wave, a `term_id`
// page each. So the wave, sorted by key, is cut into runs of equal length,
// each run's keys a small part of `term`, and each run goes in block by
// block: `term_id` then takes a block's rows side by side, while `term`
// stays within the run's few pages.
void order_wave(std::vector<Pair>& pairs) {
  std::sort(pairs.begin(), pairs.end());
  const std::size_t run = std::max<std::size_t>(1, (pairs.size() + kKeyRunsPerWave - 1) / kKeyRunsPerWave);
  const auto by_block = [](const Pair& a, const Pair& b) { return a.id != b.id ? a.id < b.id : a.key < b.key; };
  for (std::size_t from = 0; from < pairs.size(); from += run) {
    std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(from),
              pairs.begin() + static_cast<std::ptrdiff_t>(std::min(pairs.size(), from + run)), by_block);
  }
}

bool stopped(const Run& run) { return run.stop && run.stop->load(std::memory_order_relaxed); }

Result<std::int64_t> single_int(sqlite::Database& db, std::string_view sql) {
  auto s = db.prepare(sql);
  if (!s) return s.failure();
  auto row = s->step();
  if (!row) return row.failure();
  return *row ? s->column_int(0) : 0;
}

// A tag of the running boot in 2..2^31-1, or none when the system tells none.
std::optional<std::int64_t> boot_tag() {
  static const std::optional<std::int64_t> tag = []() -> std::optional<std::int64_t> {
    std::ifstream in{std::string(kBootId)};
    std::string id;
    if (!(in >> id) || id.empty()) return std::nullopt;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : id) hash = (hash ^ c) * 16777619u;
    return 2 + static_cast<std::int64_t>(hash % 0x7FFFFFFDu);
  }();
  return tag;
}

// A time-bounded transaction: `due` says when to commit, counting the last
// commit's length in, as commits grow with the table rather than with the
// batch.
class Batch {
 public:
  explicit Batch(sqlite::Database& db) : db_(db) {}

  Result<void> ensure(std::optional<std::int64_t> mark) {
    if (open_) return {};
    // A writer from the start: a transaction that has read fails at once,
    // without its busy wait, when another connection (an outline being
    // stored) holds the write lock.
    auto began = sqlite::Transaction::begin(db_, "BEGIN IMMEDIATE");
    if (!began) return began.failure();
    open_.emplace(std::move(*began));
    began_ = Clock::now();
    if (mark) return db_.exec(std::string(kSetMark) + std::to_string(*mark));
    return {};
  }
  bool due() const { return open_ && Clock::now() - began_ + last_commit_ >= kBatchTime; }
  Result<void> commit() {
    if (!open_) return {};
    const auto committing = Clock::now();
    auto done = open_->commit();
    open_.reset();
    if (done) last_commit_ = Clock::now() - committing;
    return done;
  }
  void abandon() { open_.reset(); }

 private:
  sqlite::Database& db_;
  std::optional<sqlite::Transaction> open_;
  Clock::time_point began_;
  Clock::duration last_commit_{};
};

// One manuscript handed from the reading thread to the writer: prepared,
// or the failure of its stamp or text.
struct Job {
  std::size_t index = 0;
  Result<Prepared> prepared = Failure{};
};

// The changed manuscripts of a run: their new stamps (empty for those not
// to be indexed), their places in order, and the failure of the stamp that
// ends the list, if one did.
struct Changed {
  std::vector<std::string> stamps;
  std::vector<std::size_t> order;
  std::optional<std::string> failure;  // of the last place in `order`
};

// Reads, normalises, cuts and keys the changed manuscripts in order on a
// thread of its own, at most kAheadBytes ahead of the writer.
class Reader {
 public:
  Reader(const std::vector<Manuscript>& manuscripts, const Changed& changed)
      : thread_([this, &manuscripts, &changed](std::stop_token stop) { read(stop, manuscripts, changed); }) {}

  // The next job, or none at the end.
  std::optional<Job> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !queue_.empty() || done_; });
    if (queue_.empty()) return std::nullopt;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (job.prepared) ahead_ -= job.prepared->text.size();
    changed_.notify_all();
    return job;
  }

 private:
  void read(std::stop_token stop, const std::vector<Manuscript>& manuscripts, const Changed& changed) {
    for (std::size_t n = 0; n < changed.order.size(); ++n) {
      const std::size_t i = changed.order[n];
      Job job{i, Failure{}};
      if (n + 1 == changed.order.size() && changed.failure) {
        job.prepared = fail(*changed.failure);
      } else {
        job.prepared = prepare(manuscripts[i].item.rel, changed.stamps[i], manuscripts[i].path);
      }
      std::unique_lock lock(mutex_);
      changed_.wait(lock, stop, [&] { return ahead_ < kAheadBytes || queue_.empty(); });
      if (stop.stop_requested()) break;
      if (job.prepared) ahead_ += job.prepared->text.size();
      queue_.push_back(std::move(job));
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Job> queue_;
  std::size_t ahead_ = 0;
  bool done_ = false;
  std::jthread thread_;  // last: stopped and joined first
};

// A manuscript of a wave, written without its stamp.
struct Unstamped {
  Prepared manuscript;  // its text dropped
  std::vector<std::int64_t> ids;
};

// Manuscripts written without their `term` rows, and those rows.
struct Wave {
  std::vector<Pair> pairs;
  std::vector<Unstamped> manuscripts;
};

class Build {
 public:
  Build(sqlite::Database& db, Known& known, const Run& run) : writer_(db), known_(known), run_(run), batch_(db) {}

  Result<void> incremental(Reader& reader, const std::vector<Manuscript>& manuscripts, const Changed& changed) {
    while (auto job = reader.next()) {
      if (stopped(run_)) return stop();
      auto current = take(*job, manuscripts, changed);
      if (!current) return current.failure();
      if (!*current) continue;
      const Prepared& m = *job->prepared;
      if (auto r = batch_.ensure(std::nullopt); !r) return r;
      // A failure rolls the open batch back: its manuscripts keep their old
      // rows and are indexed again by a later run.
      if (auto r = writer_.write(m); !r) return r;
      known_[m.rel] = Indexed{m.stamp, m.blocks.longline};
      if (batch_.due()) {
        if (auto r = batch_.commit(); !r) return r;
      }
    }
    return batch_.commit();
  }

  Result<void> bulk(Reader& reader, const std::vector<Manuscript>& manuscripts, const Changed& changed,
                    std::int64_t mark) {
    mark_ = mark;
    Wave filling;
    // A full wave is sorted on a thread of its own while the next one is
    // written; its rows go in when that one is full in turn.
    std::optional<Wave> full;
    std::future<void> sorting;  // of `full`; after it, so waited for first
    const auto write_full = [&]() -> Result<void> {
      if (!full) return {};
      sorting.get();
      return end_wave(*full);
    };
    while (auto job = reader.next()) {
      if (stopped(run_)) return stop();
      auto current = take(*job, manuscripts, changed);
      if (!current) return current.failure();
      if (!*current) continue;
      if (auto r = batch_.ensure(mark_); !r) return r;
      Unstamped u{std::move(*job->prepared), {}};
      if (auto r = writer_.write_unstamped(u.manuscript, filling.pairs, u.ids); !r) return r;
      u.manuscript.text = std::string();
      u.manuscript.keys = {};
      filling.manuscripts.push_back(std::move(u));
      if (filling.pairs.size() >= g_wave_rows) {
        if (auto r = write_full(); !r) return r;
        full.emplace(std::move(filling));
        filling = Wave{};
        sorting = std::async(std::launch::async, [&pairs = full->pairs] { order_wave(pairs); });
      } else if (batch_.due()) {
        if (auto r = batch_.commit(); !r) return r;
      }
    }
    if (auto r = write_full(); !r) return r;
    order_wave(filling.pairs);
    if (auto r = end_wave(filling); !r) return r;
    return batch_.commit();
  }

  Result<void> stop() {
    batch_.abandon();
    return {};
  }

 private:
  // Whether the job is to be written; its failure ends the run unless
  // failures are skipped.
  Result<bool> take(Job& job, const std::vector<Manuscript>& manuscripts, const Changed& changed) {
    if (!job.prepared) {
      if (run_.skip_failures) return false;
      batch_.abandon();
      return job.prepared.failure();
    }
    // The same manuscript listed twice is written once.
    auto it = known_.find(manuscripts[job.index].item.rel);
    return it == known_.end() || it->second.stamp != changed.stamps[job.index];
  }

  // The wave's `term` rows, in order, in time-bounded transactions, then the
  // stamps of its manuscripts.
  Result<void> end_wave(const Wave& wave) {
    if (stopped(run_)) return stop();
    std::span<const Pair> rest(wave.pairs);
    while (!rest.empty()) {
      if (stopped(run_)) return stop();
      if (auto r = batch_.ensure(mark_); !r) return r;
      const std::size_t n = std::min(rest.size(), kRowsPerCheck);
      if (auto r = writer_.add_terms(rest.first(n)); !r) return r;
      rest = rest.subspan(n);
      if (batch_.due()) {
        if (auto r = batch_.commit(); !r) return r;
      }
    }
    if (auto r = batch_.ensure(mark_); !r) return r;
    for (const Unstamped& u : wave.manuscripts) {
      auto stamped = writer_.stamp_if(u.manuscript, u.ids);
      if (!stamped) return stamped.failure();
      if (*stamped) known_[u.manuscript.rel] = Indexed{u.manuscript.stamp, u.manuscript.blocks.longline};
    }
    if (batch_.due() || g_wave_seam) {
      if (auto r = batch_.commit(); !r) return r;
    }
    if (g_wave_seam) g_wave_seam();
    return {};
  }

  Writer writer_;
  Known& known_;
  const Run& run_;
  Batch batch_;
  std::optional<std::int64_t> mark_;
};

Result<std::string> cache_size(sqlite::Database& db) {
  auto size = db.prepare(kCacheSize);
  if (!size) return size.failure();
  auto row = size->step();
  if (!row) return row.failure();
  return *row ? size->column_text(0) : std::string();
}

// Starts a bulk load: marks the database and holds the full-text merges
// back, in one transaction.
Result<void> begin_bulk(sqlite::Database& db, std::int64_t mark) {
  auto began = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!began) return began.failure();
  for (std::string sql :
       {std::string(kSetMark) + std::to_string(mark), std::string(kNoAutomerge), std::string(kLateCrisis)}) {
    if (auto r = db.exec(sql); !r) return r;
  }
  return began->commit();
}

}  // namespace

Result<Known> indexed_rows(sqlite::Database& db) {
  auto rows = db.prepare(kIndexedRows);
  if (!rows) return rows.failure();
  Known out;
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    out[rows->column_text(0)] = Indexed{rows->column_text(1), rows->column_int(2) != 0};
  }
  return out;
}

Result<std::int64_t> build_mark(sqlite::Database& db) { return single_int(db, kMark); }

bool damaged_by_crash(std::int64_t mark) {
  const auto tag = boot_tag();
  return mark >= 2 && (!tag || *tag != mark);
}

Result<void> bring_up_to_date(sqlite::Database& db, const std::vector<Manuscript>& manuscripts, Known& known,
                              const Run& run) {
  // The stamps first, in order: the first that fails ends the list.
  Changed changed;
  changed.stamps.resize(manuscripts.size());
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < manuscripts.size(); ++i) {
    auto now = stamp(manuscripts[i].path);
    if (!now) {
      if (run.skip_failures) continue;
      changed.order.push_back(i);
      changed.failure = now.error();
      break;
    }
    auto it = known.find(manuscripts[i].item.rel);
    if (it != known.end() && it->second.stamp == *now) continue;
    bytes += std::stoull(now->substr(0, now->find('-')));
    changed.stamps[i] = std::move(*now);
    changed.order.push_back(i);
  }
  auto mark = build_mark(db);
  if (!mark) return mark.failure();
  if (changed.order.empty()) return *mark != 0 ? finish_build(db, run) : Result<void>();

  auto usual_cache = cache_size(db);
  if (!usual_cache) return usual_cache.failure();
  if (auto grown = db.exec(std::string(kIndexingCache)); !grown) return grown;
  bool bulk = *mark != 0;
  if (!bulk && bytes >= g_bulk_bytes) {
    auto empty = single_int(db, kTermEmpty);
    if (!empty) return empty.failure();
    bulk = *empty != 0;
  }
  Result<void> done;
  {
    Reader reader(manuscripts, changed);
    Build build(db, known, run);
    if (bulk) {
      const std::int64_t new_mark = boot_tag().value_or(1);
      if (*mark == 0) done = begin_bulk(db, new_mark);
      if (done && new_mark >= 2) done = db.exec(std::string(kUnflushed));
      if (done) done = build.bulk(reader, manuscripts, changed, new_mark);
      if (done && !stopped(run)) done = finish_build(db, run);
    } else {
      done = build.incremental(reader, manuscripts, changed);
    }
  }
  (void)db.exec(std::string(kFlushed));
  (void)db.exec(std::string(kSetCacheSize) + *usual_cache);
  return done;
}

Result<void> finish_build(sqlite::Database& db, const Run& run) {
  // The full-text index is merged into one segment a piece at a time, so
  // that no transaction holds the lock for long.
  for (bool more = true; more;) {
    if (stopped(run)) return {};
    auto began = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
    if (!began) return began.failure();
    const auto start = Clock::now();
    while (more && Clock::now() - start < kBatchTime / 2) {
      const std::int64_t before = db.total_changes();
      if (auto r = db.exec(std::string(kMergeStep)); !r) return r;
      more = db.total_changes() - before >= 2;
    }
    if (auto r = began->commit(); !r) return r;
  }
  if (stopped(run)) return {};
  // The last transaction is flushed to disk as usual, and with it every
  // page the build wrote without flushing; only then does the mark go.
  if (auto r = db.exec(std::string(kFlushed)); !r) return r;
  auto began = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!began) return began.failure();
  for (std::string sql : {std::string(kUsualAutomerge), std::string(kUsualCrisis), std::string(kSetMark) + "0"}) {
    if (auto r = db.exec(sql); !r) return r;
  }
  return began->commit();
}

void set_wave_seam(std::function<void()> seam) { g_wave_seam = std::move(seam); }

void set_bulk_limits(std::uint64_t least_bytes, std::size_t wave_rows) {
  g_bulk_bytes = least_bytes ? least_bytes : kBulkBytes;
  g_wave_rows = wave_rows ? wave_rows : kWaveRows;
}

}  // namespace velloma::search
