// The lookup. The manuscripts whose stamp the index holds are searched
// through it: the candidate blocks of all of them are found at once
// (per-manuscript queries would each read the whole trigram doclist again),
// inside one read transaction, so that the bodies fetched again for the
// page's hits are the ones counted. The others are read from their files,
// side by side, and cut into the blocks the index would hold. The reply is
// that of searching manuscript after manuscript: within a manuscript
// without a cut line, no occurrence of a query without a line feed spans
// two blocks.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "base/blocking_pool.hpp"
#include "base/cache_database.hpp"
#include "base/disposal.hpp"
#include "base/files.hpp"
#include "library/cache_schema.hpp"
#include "library/outline_store.hpp"
#include "outline/search.hpp"
#include "outline/search_build.hpp"
#include "outline/search_candidates.hpp"
#include "outline/search_index.hpp"
#include "outline/search_indexer.hpp"
#include "outline/search_scan.hpp"

namespace velloma::search {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kLookupBusyWait{3000};
constexpr std::string_view kBody = "SELECT body FROM blocks WHERE id=?";
constexpr std::string_view kJournalSuffix = "-journal";

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

// Opens the index, its tables made. A database that a bulk load was
// writing unflushed when the machine went down is deleted first.
Result<sqlite::Database> open_index(const fs::path& cache) {
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(files::error(ec));
  const fs::path file = cache / outline_store::kIndexDatabase;
  auto db = outline_store::open_index_database(cache, kLookupBusyWait);
  if (!db) return db.failure();
  auto mark = build_mark(*db);
  if (!mark) return mark.failure();
  if (damaged_by_crash(*mark)) {
    { sqlite::Database closing = std::move(*db); }  // closed before its files go
    fs::remove(file, ec);
    fs::remove(file.string() + std::string(kJournalSuffix), ec);
    db = outline_store::open_index_database(cache, kLookupBusyWait);
    if (!db) return db.failure();
  }
  return db;
}

// The manuscripts a lookup searches: given, or listed on a thread of their
// own while the lookup reads the index.
class Searched {
 public:
  explicit Searched(const std::vector<Manuscript>& given) : given_(&given) {}
  explicit Searched(Listing listing) : may_list_(std::move(listing.may_list)) {
    // Without a thread to spare, the list is made when it is first asked for.
    listed_ = std::async(std::launch::async | std::launch::deferred, [this, list = std::move(listing.list)] {
      // The lookup waits for the gate: it opens on every way out, and a
      // list that throws answers as a failed task does.
      const OpensOnExit opens{held_};
      return background([&] { return list([this] { held_.open(); }); });
    });
  }

  // Whether the list is yet to be taken (it may still be in the making), and
  // whether it may hold `rel`.
  bool listing() const { return given_ == nullptr && !list_; }
  bool may_list(std::string_view rel) const { return may_list_(rel); }

  // Waits until the list is made or its maker holds what it waits for.
  void wait_until_held() {
    if (!listing()) return;
    if (listed_.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) {
      list_.emplace(listed_.get());
      return;
    }
    held_.wait();
  }

  // Two thousand paths take a millisecond to free: they go after the reply.
  ~Searched() {
    if (list_ && *list_) dispose(std::move(**list_));
  }
  Searched(const Searched&) = delete;
  Searched& operator=(const Searched&) = delete;

  // The list, waited for.
  Result<const std::vector<Manuscript>*> get() {
    if (given_) return given_;
    if (!list_) list_.emplace(listed_.get());
    if (!*list_) return list_->failure();
    return &**list_;
  }

 private:
  // Opened once, by the list's maker, and never closed again.
  class Gate {
   public:
    void open() {
      {
        std::lock_guard hold(mutex_);
        open_ = true;
      }
      opened_.notify_all();
    }
    void wait() {
      std::unique_lock hold(mutex_);
      opened_.wait(hold, [this] { return open_; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
  };
  struct OpensOnExit {
    Gate& gate;
    ~OpensOnExit() { gate.open(); }
  };

  const std::vector<Manuscript>* given_ = nullptr;
  std::function<bool(std::string_view)> may_list_;
  Gate held_;  // before `listed_`: the list's thread uses it until it ends
  std::future<Result<std::vector<Manuscript>>> listed_;
  std::optional<Result<std::vector<Manuscript>>> list_;
};

// Candidate blocks of some searched paths, found in the index: each path's
// slot, and the blocks by slot.
struct Read {
  std::unordered_map<std::string_view, std::size_t> slots;
  std::optional<Candidates> found;
};

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// How a manuscript is searched: block by block through the index, in its
// whole text from its file, or from its file because the index holds an
// older text.
enum class Road : char { blocks, whole, stale };

// A lookup's pass over the manuscripts once their stamps are known.
class Lookup {
 public:
  Lookup(sqlite::Database* db, fs::path file, std::string_view query, std::uint64_t offset, Matches& matches)
      : db_(db),
        file_(std::move(file)),
        reading_{query, characters(query), query.find('\n') != std::string_view::npos},
        offset_(offset),
        matches_(matches) {}

  // Searches the manuscripts; `stale` receives those whose index rows are
  // missing or stale, which are read from their files.
  Result<void> run(Searched& searched, std::vector<const Manuscript*>& stale) {
    std::optional<sqlite::Transaction> transaction;
    Result<Known> known = Known();
    if (db_) {
      // A read keeps every writer of the file from committing: it does not
      // begin while the list waits for the library.
      searched.wait_until_held();
      auto began = sqlite::Transaction::begin(*db_);
      if (!began) return index_fault(began.failure());
      transaction.emplace(std::move(*began));
      known = indexed_rows(*db_);
      if (!known) return index_fault(known.failure());
    }

    // While the list is being made, the blocks of every indexed path it may
    // hold are read; those it turns out not to hold were read in vain.
    Read ahead;
    if (db_ && searched.listing()) {
      for (const auto& [path, row] : *known) {
        if (searched.may_list(path) && !reading_.whole(row.longline)) ahead.slots.emplace(path, ahead.slots.size());
      }
      if (auto read = read_blocks(*known, ahead); !read) return index_fault(read.failure());
    }
    auto listed = searched.get();
    if (!listed) return listed.failure();
    const std::vector<Manuscript>& manuscripts = **listed;

    // Stamps in order, up to the first that fails: the lookup fails there
    // unless a manuscript before it failed to be read. A manuscript searched
    // block by block has its blocks read ahead, or read now.
    std::optional<std::string> stamp_failure;
    std::size_t listed_count = manuscripts.size();
    std::vector<Road> road(manuscripts.size());
    std::vector<std::span<const Candidate>> blocks(manuscripts.size());
    std::vector<std::size_t> slot(manuscripts.size(), kNoSlot);  // in `now` until read
    Read now;
    const std::vector<Result<std::string>> stamped = stamps(manuscripts);
    for (std::size_t i = 0; i < manuscripts.size(); ++i) {
      if (!stamped[i]) {
        stamp_failure = stamped[i].error();
        listed_count = i;
        break;
      }
      const std::string_view rel = manuscripts[i].item.rel;
      const std::string& stamp = manuscripts[i].stamp.empty() ? *stamped[i] : manuscripts[i].stamp;
      auto it = known->find(rel);
      if (it == known->end() || it->second.stamp != stamp) {
        road[i] = Road::stale;
        stale.push_back(&manuscripts[i]);
      } else if (reading_.whole(it->second.longline)) {
        road[i] = Road::whole;
      } else if (auto s = ahead.slots.find(rel); s != ahead.slots.end()) {
        blocks[i] = ahead.found->of(s->second);
      } else {
        slot[i] = now.slots.emplace(rel, now.slots.size()).first->second;
      }
    }
    if (!now.slots.empty()) {
      if (auto read = read_blocks(*known, now); !read) return index_fault(read.failure());
      for (std::size_t i = 0; i < listed_count; ++i) {
        if (slot[i] != kNoSlot) blocks[i] = now.found->of(slot[i]);
      }
    }
    std::vector<Result<Scanned>> scanned = scan(stale, reading_);

    std::optional<sqlite::Statement> body;
    if (db_) {
      auto prepared = db_->prepare(kBody);
      if (!prepared) return index_fault(prepared.failure());
      body.emplace(std::move(*prepared));
    }
    std::size_t next_stale = 0;
    for (std::size_t i = 0; i < listed_count; ++i) {
      const auto& item = manuscripts[i].item;
      if (road[i] == Road::stale) {
        Result<Scanned>& s = scanned[next_stale++];
        if (!s) return s.failure();
        count_pieces(*s, item);
        continue;
      }
      if (road[i] == Road::whole) {
        auto text = normalized_file(manuscripts[i].path);
        if (!text) return text.failure();
        count(*text, reading_.query, 0, item, offset_, matches_);
        continue;
      }
      for (const Candidate& c : blocks[i]) {
        // Blocks wholly before the page, or after it is full, are only counted.
        if (page_passes(c.count)) continue;
        if (auto b = body->bind(1, c.id); !b) return index_fault(b.failure());
        auto row = body->step();
        if (!row) return index_fault(row.failure());
        count(*row ? body->column_view(0) : std::string_view(), reading_.query, c.at, item, offset_, matches_);
        body->reset();
      }
    }
    if (stamp_failure) return fail(*stamp_failure);
    dispose(std::move(*known));
    dispose(std::move(ahead));
    if (!transaction) return {};
    if (auto done = transaction->commit(); !done) return index_fault(done.failure());
    return {};
  }

  // Whether the lookup failed for its index, not for a manuscript or the
  // list.
  bool index_failed() const { return index_failed_; }

 private:
  // Finds the candidate blocks of the paths `read` gives slots, if any.
  Result<void> read_blocks(const Known& known, Read& read) {
    if (read.slots.empty()) return {};
    std::vector<std::string_view> others;
    for (const auto& [path, row] : known) {
      if (!read.slots.contains(path)) others.push_back(path);
    }
    const Search search{reading_.query, strategy(reading_.query, reading_.characters), &read.slots, std::move(others)};
    auto found = candidates(*db_, file_, search);
    if (!found) return found.failure();
    read.found.emplace(std::move(*found));
    return {};
  }

  Failure index_fault(Failure failure) {
    index_failed_ = true;
    return failure;
  }

  // Counts `n` occurrences without looking at them when none of them can be
  // on the page.
  bool page_passes(std::uint64_t n) {
    if (matches_.hits.size() < kPageHits && matches_.total + n > offset_) return false;
    matches_.total += n;
    return true;
  }

  void count_pieces(const Scanned& scanned, const library::Item& item) {
    for (const Piece& p : scanned.pieces) {
      if (page_passes(p.count)) continue;
      count(std::string_view(scanned.text).substr(p.from, p.to - p.from), reading_.query, p.at, item, offset_,
            matches_);
    }
  }

  sqlite::Database* db_;  // none while the index does not exist
  fs::path file_;
  Reading reading_;
  std::uint64_t offset_;
  Matches& matches_;
  bool index_failed_ = false;
};

Result<void> check_length(std::string_view query) {
  const std::size_t length = characters(query);
  if (length == 0 || length > kMaxQueryCharacters) return fail(std::string(kQueryLength));
  return {};
}

// The lookup that hands changed manuscripts to the indexer.
Result<void> lookup_handing_over(const fs::path& cache, Searched& searched, std::string_view query,
                                 std::uint64_t offset, Matches& matches, Indexers& indexers) {
  if (auto ok = check_length(query); !ok) return ok;
  // A root never searched before has no index: every manuscript is read,
  // and the indexer makes the index. So does a root whose index cannot be
  // used now, and one without a cache folder, which gets no index.
  const fs::path file = cache / outline_store::kIndexDatabase;
  std::error_code ec;
  fs::create_directories(cache, ec);
  const bool folder = !ec;
  std::optional<sqlite::Database> db;
  std::int64_t mark = 0;
  if (folder && fs::exists(file, ec)) {
    if (auto opened = open_index(cache)) {
      if (auto marked = build_mark(*opened)) {
        mark = *marked;
        db.emplace(std::move(*opened));
      }
    }
  }
  std::vector<const Manuscript*> stale;
  Lookup indexed(db ? &*db : nullptr, file, query, offset, matches);
  auto found = indexed.run(searched, stale);
  // An index that fails (busy past the busy wait, damaged, changed under the
  // lookup) is not the writer's fault: every manuscript is read instead,
  // which gives the same reply.
  if (!found && indexed.index_failed()) {
    (void)cache_database::reset_if_damaged(*db, cache_schema::kIndex, found.failure());
    matches = Matches{};
    stale.clear();
    found = Lookup(nullptr, file, query, offset, matches).run(searched, stale);
  }
  // Handed over after the reply is made, failed or not; an unfinished bulk
  // load is handed over too, to be finished.
  if (folder && (!stale.empty() || mark != 0)) indexers.index(cache, stale);
  return found;
}

}  // namespace

Result<void> lookup_page(const fs::path& cache, const std::vector<Manuscript>& manuscripts, std::string_view query,
                         std::uint64_t offset, Matches& matches) {
  if (auto ok = check_length(query); !ok) return ok;
  const fs::path file = cache / outline_store::kIndexDatabase;
  std::vector<const Manuscript*> stale;
  Searched searched(manuscripts);
  // A failure on the index's road, a manuscript's included, leads to the
  // files, where a manuscript's own failure is met again.
  if (auto db = open_index(cache)) {
    auto known = indexed_rows(*db);
    Result<void> found = known ? bring_up_to_date(*db, manuscripts, *known, Run{}) : known.failure();
    if (found) {
      Lookup indexed(&*db, file, query, offset, matches);
      found = indexed.run(searched, stale);
      if (found || !indexed.index_failed()) return found;
    }
    (void)cache_database::reset_if_damaged(*db, cache_schema::kIndex, found.failure());
    matches = Matches{};
    stale.clear();
  }
  return Lookup(nullptr, file, query, offset, matches).run(searched, stale);
}

Result<void> lookup_page(const fs::path& cache, const std::vector<Manuscript>& manuscripts, std::string_view query,
                         std::uint64_t offset, Matches& matches, Indexers& indexers) {
  Searched searched(manuscripts);
  return lookup_handing_over(cache, searched, query, offset, matches, indexers);
}

Result<void> lookup_page(const fs::path& cache, Listing listing, std::string_view query, std::uint64_t offset,
                         Matches& matches, Indexers& indexers) {
  Searched searched(std::move(listing));
  auto found = lookup_handing_over(cache, searched, query, offset, matches, indexers);
  // A failure to list the manuscripts comes before any other.
  if (!found) {
    if (auto list = searched.get(); !list) return list.failure();
  }
  return found;
}

}  // namespace velloma::search
