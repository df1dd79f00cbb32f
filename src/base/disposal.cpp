/*
 * Runs one background thread that destroys queued objects. `dispose` passes each object to the
 * shared `Freer`, whose `take` starts the thread if needed and queues the object for `serve`. One
 * mutex guards the queue, the stop flag and the thread's start.
 */
#include "base/disposal.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velloma::detail {

namespace {

class Freer {
 public:
  static Freer& instance() {
    static Freer freer;
    return freer;
  }

  ~Freer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    // The join waits for the whole queue, because `serve` leaves its loop only once nothing is
    // queued.
    if (thread_.joinable()) thread_.join();
  }

  void take(std::unique_ptr<Disposable> garbage) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable() && !stopping_) {
        try {
          thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
          // Without a thread to spare, the caller frees it.
          return;
        }
      }
      if (stopping_) return;
      queue_.push_back(std::move(garbage));
    }
    queued_.notify_one();
  }

 private:
  Freer() = default;

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, all freed
      std::unique_ptr<Disposable> next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // Destroyed with the lock open, so a long free does not hold up callers of `take`.
      next.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::unique_ptr<Disposable>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void dispose(std::unique_ptr<Disposable> garbage) { Freer::instance().take(std::move(garbage)); }

}  // namespace velloma::detail
