// Work over many independent items (files to look at or read) shared by
// this thread and a few short-lived others.
//
// Threads: `each` runs on several threads at once, each index exactly once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace velloma {

// More threads than this gain nothing on a disk or a file cache.
inline constexpr unsigned kMostThreads = 8;

// Calls `each` with every index below `count`, on this thread and up to
// kMostThreads - 1 others, one for every `per_thread` indexes; returns when
// all are done.
template <class Each>
void in_parallel(std::size_t count, std::size_t per_thread, Each each) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) each(i);
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>(count / per_thread, std::min(cores, kMostThreads)));
  std::vector<std::jthread> threads;
  for (unsigned h = 1; h < helpers; ++h) {
    // Without a thread to spare, this one does more.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
}

}  // namespace velloma
