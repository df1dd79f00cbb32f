// The background indexers of the roots' search indexes, inside `search`.
//
// A lookup that finds manuscripts whose index rows are missing or stale
// answers by reading them and hands them here; nothing else starts an
// indexer, so a library that is never searched is never indexed. At most
// one indexer runs per root (per cache folder), as a task of the blocking
// pool; manuscripts handed to a root whose indexer runs join its queue.
// An indexer writes in the time-bounded transactions of the build, each
// manuscript whole with its stamp; a failure ends its run and leaves the
// rest for a later lookup to hand over again.
//
// When the program closes, `stop` ends every indexer before its next
// manuscript or group of rows, its open transaction rolled back, and none
// starts again.
//
// Threads: any; the destructor stops the indexers and waits for them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/blocking_pool.hpp"
#include "outline/search.hpp"

namespace velloma::search {

class Indexers {
 public:
  explicit Indexers(BlockingPool& pool) : pool_(pool) {}
  Indexers(const Indexers&) = delete;
  Indexers& operator=(const Indexers&) = delete;
  ~Indexers();

  // Queues the manuscripts for the index in `cache`, starting its indexer
  // unless one runs or the program is closing. An empty list still starts
  // one, to finish a build that a run left unfinished.
  void index(const std::filesystem::path& cache, const std::vector<const Manuscript*>& manuscripts);

  // Whether an indexer of this program runs for the index in `cache`.
  bool running(const std::filesystem::path& cache);

  // The program is closing: no indexer starts from now on, and those that
  // run end soon.
  void stop();

  // Waits until no indexer runs, at most `patience`; true when none does.
  bool wait(std::chrono::milliseconds patience);

 private:
  struct Root {
    std::vector<Manuscript> queue;
    std::set<std::string> queued;  // relative paths in `queue`
    bool running = false;
  };

  void run(const std::filesystem::path& cache);

  BlockingPool& pool_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::filesystem::path, Root> roots_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velloma::search
