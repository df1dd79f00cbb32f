#include "base/in_parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velloma {
namespace {

// Every index is done exactly once, and the call returns only after all
// are done, whatever the count and the share per thread.
TEST(InParallelTest, EveryIndexOnceBeforeTheCallReturns) {
  struct Case {
    std::size_t count;
    std::size_t per_thread;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 128}, Case{1000, 1}, Case{100'000, 16}}) {
    SCOPED_TRACE(testing::Message() << c.count << " indexes, " << c.per_thread << " per thread");
    std::vector<std::atomic<int>> done(c.count);
    in_parallel(c.count, c.per_thread, [&](std::size_t i) { done[i]++; });
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(done[i].load(), 1) << "index " << i;
  }
}

// Work that takes time is shared: more than one thread takes part.
TEST(InParallelTest, SlowWorkIsShared) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  std::mutex mutex;
  std::set<std::thread::id> workers;
  in_parallel(64, 1, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    workers.insert(std::this_thread::get_id());
  });
  EXPECT_GT(workers.size(), 1u);
}

// Callers on several threads at once, and a call made from inside another
// call's work, each get all their indexes done and never wait on each other.
TEST(InParallelTest, ConcurrentAndNestedCallsFinish) {
  constexpr std::size_t kCallers = 6;
  constexpr std::size_t kCount = 200;
  std::vector<std::vector<std::atomic<int>>> done(kCallers);
  for (auto& d : done) d = std::vector<std::atomic<int>>(kCount * kCount / 20);
  std::vector<std::jthread> callers;
  for (std::size_t c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      in_parallel(kCount, 4, [&](std::size_t i) {
        if (i % 20 != 0) return;
        in_parallel(kCount, 4, [&](std::size_t j) { done[c][i / 20 * kCount + j]++; });
      });
    });
  }
  callers.clear();
  for (std::size_t c = 0; c < kCallers; ++c) {
    for (std::size_t k = 0; k < done[c].size(); ++k) ASSERT_EQ(done[c][k].load(), 1) << "caller " << c << " at " << k;
  }
}

}  // namespace
}  // namespace velloma
