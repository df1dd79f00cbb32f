// What the platform tests share: an application handle that records the
// events sent to the page, stored once per test process, and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "library/platform.hpp"
#include "base/temp.hpp"
#include "velm.h"

namespace velloma::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than a batch and the scheduling slack of a loaded machine, so that a
// notice that was going to come has come.
inline constexpr auto kQuiet = 700ms;
inline constexpr auto kPatience = 10s;

struct Event {
  std::string name;
  json::Json payload;
};

class Recorder : public platform::EventSink {
 public:
  Result<void> emit(std::string_view name, const json::Json& payload) override {
    std::lock_guard hold(lock_);
    events_.push_back({std::string(name), payload});
    arrived_.notify_all();
    if (failing_) return fail("emit failed");
    return {};
  }

  std::size_t count() {
    std::lock_guard hold(lock_);
    return events_.size();
  }
  std::vector<Event> events() {
    std::lock_guard hold(lock_);
    return events_;
  }
  // Waits until `n` events have arrived in all; answers the count then.
  std::size_t wait_for(std::size_t n, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock hold(lock_);
    arrived_.wait_for(hold, patience, [&] { return events_.size() >= n; });
    return events_.size();
  }
  // The events that arrive within the quiet time after the action: waits for
  // the first, then until no more come.
  std::size_t after(const std::function<void()>& action, bool expect_some = true) {
    const std::size_t before = count();
    action();
    if (expect_some) wait_for(before + 1);
    std::size_t seen = count();
    for (;;) {
      std::this_thread::sleep_for(kQuiet);
      const std::size_t now = count();
      if (now == seen) return now - before;
      seen = now;
    }
  }
  void set_failing(bool failing) {
    std::lock_guard hold(lock_);
    failing_ = failing;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
  bool failing_ = false;
};

// The process's handle: stored on first use and kept, as the shell keeps its.
inline Recorder& recorder() {
  static Recorder* const stored = [] {
    auto owned = std::make_unique<Recorder>();
    Recorder* raw = owned.get();
    platform::store_handle(std::move(owned));
    return raw;
  }();
  return *stored;
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-platform-" + temp::random_suffix(8));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    velm_watch("[]");
    fs::remove_all(dir_);
  }

  fs::path folder(const std::string& rel) {
    const fs::path path = dir_ / rel;
    fs::create_directories(path);
    return path;
  }
  static void write(const fs::path& path, std::string_view bytes = "text") {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string json_list(const std::vector<fs::path>& roots) {
    json::Json list = json::Json::array();
    for (const auto& root : roots) list.push_back(root.string());
    return list.dump();
  }

  fs::path dir_;
};

}  // namespace velloma::testing
