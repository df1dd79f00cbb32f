// Threads for work that may block for long: file and database work, the
// library lock, dialogs that park a thread for minutes. A task never waits
// for a free thread: when none is idle a new one starts, and a thread that
// stays idle for a while ends.
//
// `background` runs a body and turns an exception escaping it into the text
// of a failed task, so a failure still answers the page.
// Threads: `submit` from any thread; the destructor waits for every task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace velloma {

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  void submit(std::function<void()> task);

 private:
  void work();

  std::chrono::milliseconds idle_timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;  // threads alive
  bool stopping_ = false;
};

// The text a failed task answers with.
std::string failed_task_text(std::exception_ptr error);

// Runs `body` (returning a Result) here, on a blocking thread, and answers
// its result, or the failed task's text when it throws.
template <class Body>
auto background(Body&& body) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fail(failed_task_text(std::current_exception()));
  }
}

}  // namespace velloma
