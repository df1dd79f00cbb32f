#include "outline/search_indexer.hpp"

#include <algorithm>

#include "base/cache_database.hpp"
#include "library/cache_schema.hpp"
#include "library/outline_store.hpp"
#include "outline/search_build.hpp"
#include "outline/search_index.hpp"

namespace velloma::search {

namespace fs = std::filesystem;

namespace {

// One run over the queued manuscripts; its failure only ends it.
void index_once(const fs::path& cache, const std::vector<Manuscript>& work, const std::atomic<bool>& stopping) {
  auto db = outline_store::open_index_database(cache);
  if (!db) return;
  auto mark = build_mark(*db);
  if (!mark || damaged_by_crash(*mark)) return;  // the next lookup deletes it
  // Made again when another connection emptied the file since it opened.
  auto made = db->exec(std::string(kCreateIndex));
  auto known = made ? indexed_rows(*db) : made.failure();
  auto done = known ? bring_up_to_date(*db, work, *known, Run{&stopping, true}) : known.failure();
  // A damaged index is emptied, for the next lookup to hand every
  // manuscript over again; the manuscripts' own failures were skipped.
  if (!done) (void)cache_database::reset_if_damaged(*db, cache_schema::kIndex, done.failure());
}

}  // namespace

Indexers::~Indexers() {
  stop();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return std::none_of(roots_.begin(), roots_.end(), [](const auto& r) { return r.second.running; }); });
}

void Indexers::index(const fs::path& cache, const std::vector<const Manuscript*>& manuscripts) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  Root& root = roots_[cache];
  for (const Manuscript* m : manuscripts) {
    if (root.queued.insert(m->item.rel).second) root.queue.push_back(*m);
  }
  if (root.running) return;
  root.running = true;
  pool_.submit([this, cache] { run(cache); });
}

bool Indexers::running(const fs::path& cache) {
  std::lock_guard lock(mutex_);
  auto it = roots_.find(cache);
  return it != roots_.end() && it->second.running;
}

void Indexers::stop() { stopping_ = true; }

bool Indexers::wait(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, patience, [this] {
    return std::none_of(roots_.begin(), roots_.end(), [](const auto& r) { return r.second.running; });
  });
}

void Indexers::run(const fs::path& cache) {
  for (bool first = true;; first = false) {
    std::vector<Manuscript> work;
    {
      std::lock_guard lock(mutex_);
      Root& root = roots_[cache];
      work.swap(root.queue);
      root.queued.clear();
      if (stopping_ || (work.empty() && !first)) {
        root.running = false;
        idle_.notify_all();
        return;
      }
    }
    try {
      index_once(cache, work, stopping_);
    } catch (...) {
      // Memory ran out, most likely: what is left stays stale for a later
      // lookup to hand over again.
    }
  }
}

}  // namespace velloma::search
