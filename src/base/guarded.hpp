// A value behind a lock that breaks for good when a task fails while holding
// it: the value may be half changed, so every later use answers
// "poisoned lock: another task failed inside" until the program restarts.
//
// No two guarded values are ever held together by one thread (so no two tasks
// can wait on each other); debug builds stop at once where that rule breaks.
// Threads: any; `with` blocks while another thread holds the lock.
#pragma once

#include <cassert>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/files.hpp"
#include "base/result.hpp"

namespace velloma {

// How many guarded values this thread holds; one count for every type.
inline int& held_here() {
  static thread_local int held = 0;
  return held;
}

template <class T>
class Guarded {
 public:
  // Runs `work` on the value under the lock and returns what it returns (a
  // Result). An exception escaping `work` poisons the lock and goes on up.
  template <class Work>
  auto with(Work&& work) -> std::invoke_result_t<Work, T&> {
    assert(held_here() == 0 && "a guarded value is taken while another is held");
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(std::string(files::kPoisonedLock));
    ++held_here();
    try {
      auto answer = std::forward<Work>(work)(value_);
      --held_here();
      return answer;
    } catch (...) {
      --held_here();
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace velloma
