// Starting the disk watcher on a library of 5,000 folders, against a plain
// walk of the same tree with nftw, and the heap the running watcher holds.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "velm.h"
#include "velm_watch.hpp"

namespace {

namespace fs = std::filesystem;

// 50 folders of 99 folders each, with one manuscript in every folder.
constexpr int kTop = 50;
constexpr int kInner = 99;
constexpr std::size_t kFolders = kTop + kTop * kInner;

// Beside the benchmark binary, so the tree lives on the disk the build uses.
fs::path disk_dir() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("/var/tmp") : self.parent_path();
}

// The library, built once and removed at exit.
class Library {
 public:
  Library() {
    std::string name = (disk_dir() / "velloma-watch-XXXXXX").string();
    if (!::mkdtemp(name.data())) return;
    root_ = name;
    for (int top = 0; top < kTop; ++top) {
      const fs::path part = root_ / ("part " + std::to_string(top));
      fs::create_directory(part);
      std::ofstream(part / "preface.md") << "# Preface\n";
      for (int inner = 0; inner < kInner; ++inner) {
        const fs::path chapter = part / ("chapter " + std::to_string(inner));
        fs::create_directory(chapter);
        std::ofstream(chapter / "draft.md") << "# Chapter\n";
      }
    }
  }
  ~Library() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return !root_.empty(); }
  const fs::path& root() const { return root_; }
  std::string list() const { return "[\"" + root_.string() + "\"]"; }

 private:
  fs::path root_;
};

const Library& library() {
  static const Library built;
  return built;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void watch_start(benchmark::State& state) {
  const Library& lib = library();
  if (!lib.ok()) {
    state.SkipWithError("cannot build the library");
    return;
  }
  const std::string list = lib.list();
  velm_watch("[]");
  const std::size_t before = heap_in_use();
  velm_watch(list.c_str());
  const std::size_t held = heap_in_use() - before;
  const std::size_t watched = velloma::shim::watched_folders();
  velm_watch("[]");
  if (watched < kFolders + 1) {
    state.SkipWithError("inotify watch limit below the folders of the library (fs.inotify.max_user_watches)");
    return;
  }
  for (auto _ : state) {
    velm_watch(list.c_str());
    state.PauseTiming();
    velm_watch("[]");
    state.ResumeTiming();
  }
  state.counters["held_bytes"] = static_cast<double>(held);
  state.counters["folders"] = static_cast<double>(watched);
  state.SetLabel("watcher: " + std::to_string(watched) + " folders in " + lib.root().string());
}

std::size_t g_walked = 0;

int count_folder(const char*, const struct stat*, int type, struct FTW*) {
  if (type == FTW_D) ++g_walked;
  return 0;
}

// What it costs to visit every folder once, without watching any.
void walk_nftw(benchmark::State& state) {
  const Library& lib = library();
  if (!lib.ok()) {
    state.SkipWithError("cannot build the library");
    return;
  }
  for (auto _ : state) {
    g_walked = 0;
    if (::nftw(lib.root().c_str(), count_folder, 64, FTW_PHYS) != 0) {
      state.SkipWithError("nftw failed");
      break;
    }
    benchmark::DoNotOptimize(g_walked);
  }
  state.SetLabel("nftw: " + std::to_string(g_walked) + " folders");
}

}  // namespace

BENCHMARK(watch_start)->Name("watch_5000/start")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(walk_nftw)->Name("watch_5000/nftw")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
