// Work over many independent items (files to look at or read, blocks to
// count) shared by the calling thread and a few helper threads. The helpers
// are started once, on first need, and wait between calls: a lookup would
// otherwise pay a thread start for every helper it uses.
//
// Threads: `each` runs on several threads at once, each index exactly once.
// Any thread may call; calls from several threads share the helpers, and a
// call never waits for a helper that is busy elsewhere: the caller works
// through its indexes itself meanwhile.
#pragma once

#include <cstddef>

namespace velloma {

// More threads than this gain nothing on a disk or a file cache.
inline constexpr unsigned kMostThreads = 8;

namespace detail {
void run_in_parallel(std::size_t count, std::size_t per_thread, void (*call)(void*, std::size_t), void* each);
}

// Calls `each` with every index below `count`, on this thread and up to
// kMostThreads - 1 helpers, one for every `per_thread` indexes; returns when
// all are done.
template <class Each>
void in_parallel(std::size_t count, std::size_t per_thread, Each each) {
  detail::run_in_parallel(
      count, per_thread, [](void* e, std::size_t i) { (*static_cast<Each*>(e))(i); }, &each);
}

}  // namespace velloma
