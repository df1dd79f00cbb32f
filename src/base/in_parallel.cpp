#include "base/in_parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velloma::detail {

namespace {

// One call's indexes, taken one at a time by whoever works on them.
struct Job {
  std::size_t count;
  void (*call)(void*, std::size_t);
  void* each;
  std::atomic<std::size_t> next{0};
  unsigned wanted = 0;  // helpers still to join; under the helpers' lock
  unsigned working = 0;  // helpers on it now; under the helpers' lock
  std::condition_variable left;

  void work() {
    for (std::size_t i = next++; i < count; i = next++) call(each, i);
  }
};

class Helpers {
 public:
  static Helpers& instance() {
    static Helpers helpers;
    return helpers;
  }

  ~Helpers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run(Job& job, unsigned helpers) {
    {
      std::lock_guard lock(mutex_);
      while (threads_.size() < helpers) {
        // Without a thread to spare, the caller does more.
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          break;
        }
      }
      job.wanted = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
      if (job.wanted > 0) jobs_.push_back(&job);
    }
    wake_.notify_all();
    job.work();
    std::unique_lock lock(mutex_);
    // Helpers that have not joined yet are not waited for.
    std::erase(jobs_, &job);
    job.left.wait(lock, [&job] { return job.working == 0; });
  }

 private:
  Helpers() = default;

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job* job = jobs_.front();
      if (--job->wanted == 0) jobs_.pop_front();
      ++job->working;
      lock.unlock();
      job->work();
      lock.lock();
      if (--job->working == 0) job->left.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace

void run_in_parallel(std::size_t count, std::size_t per_thread, void (*call)(void*, std::size_t), void* each) {
  Job job{count, call, each};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(count / per_thread, std::min(cores, kMostThreads)));
  if (threads <= 1) return job.work();
  Helpers::instance().run(job, threads - 1);
}

}  // namespace velloma::detail
