#include "base/disposal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velloma {
namespace {

// Notes, when destroyed, the thread that destroyed it and its place among
// those destroyed.
class Noted {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> destroyed{0};
  };
  Noted(Log& log, int n) : log_(&log), n_(n) {}
  Noted(Noted&& other) noexcept : log_(std::exchange(other.log_, nullptr)), n_(other.n_) {}
  ~Noted() {
    if (!log_) return;
    {
      std::lock_guard lock(log_->mutex);
      log_->order.push_back(n_);
      log_->threads.push_back(std::this_thread::get_id());
    }
    ++log_->destroyed;
  }

 private:
  Log* log_;
  int n_;
};

bool wait_for(const std::atomic<int>& count, int expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count.load() < expected) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What is handed over is destroyed once, not on the caller's thread, in the
// order it was handed over.
TEST(DisposalTest, FreesOnItsOwnThreadInOrder) {
  Noted::Log log;
  std::vector<Noted> many;
  for (int n = 0; n < 3; ++n) many.emplace_back(log, n);
  dispose(std::move(many));
  dispose(Noted(log, 3));
  dispose(Noted(log, 4));
  ASSERT_TRUE(wait_for(log.destroyed, 5));
  std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.order.size(), 5u);
  // The list's elements in any order of their own, then the two after it.
  EXPECT_TRUE(std::is_permutation(log.order.begin(), log.order.begin() + 3, std::vector<int>{0, 1, 2}.begin()));
  EXPECT_EQ(log.order[3], 3);
  EXPECT_EQ(log.order[4], 4);
  for (const auto& id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// Many threads handing things over at once lose none of them.
TEST(DisposalTest, HandedOverFromManyThreads) {
  Noted::Log log;
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; ++i) dispose(Noted(log, t * kEach + i));
      });
    }
  }
  ASSERT_TRUE(wait_for(log.destroyed, kThreads * kEach));
  std::lock_guard lock(log.mutex);
  std::vector<int> sorted = log.order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(sorted[i], i);
}

}  // namespace
}  // namespace velloma
