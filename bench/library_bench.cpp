// The verified copy against `cp -a` of the same 1 GiB tree. The copy itself
// costs what cp pays; the two digests of every file are the price of
// verification, so the ratio shows what that price is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.hpp"
#include "library/entry_moves.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::disk_dir;
using velloma::bench::file_system;
using velloma::bench::run_quietly;

// Eight volume folders, each with seven long files and 64 short ones, and a
// hidden folder as every root has: 8 x (7 x 16 MiB + 64 x 256 KiB) = 1 GiB.
constexpr int kVolumes = 8;
constexpr int kLongFiles = 7;
constexpr std::size_t kLongSize = std::size_t{16} << 20;
constexpr int kShortFiles = 64;
constexpr std::size_t kShortSize = std::size_t{256} << 10;
constexpr std::int64_t kTreeBytes =
    static_cast<std::int64_t>(kVolumes) * (kLongFiles * kLongSize + kShortFiles * kShortSize);


bool write_file(const fs::path& path, std::size_t size, std::mt19937_64& random) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Random bytes, so no file system can take a shortcut through compression.
  std::string block(std::size_t{1} << 20, '\0');
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    const std::size_t n = std::min(block.size(), size - done);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      const std::uint64_t word = random();
      for (std::size_t k = 0; k < 8; ++k) block[i + k] = static_cast<char>(word >> (8 * k));
    }
    std::size_t written = 0;
    while (ok && written < n) {
      const ssize_t w = ::write(fd, block.data() + written, n - written);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) written += static_cast<std::size_t>(w);
    }
    done += n;
  }
  return ::close(fd) == 0 && ok;
}

// The source tree, built once for both benchmarks and removed at exit.
class Library {
 public:
  Library() {
    std::string name = (disk_dir() / "velloma-bench-library-XXXXXX").string();
    if (!::mkdtemp(name.data())) return;
    scratch_ = name;
    std::mt19937_64 random(1);
    const fs::path book = scratch_ / "book";
    std::error_code error;
    fs::create_directories(book / ".novel", error);
    if (error || !write_file(book / ".novel" / "manifest.json", 4096, random)) return;
    for (int v = 0; v < kVolumes; ++v) {
      const fs::path volume = book / ("卷" + std::to_string(v + 1));
      if (!fs::create_directory(volume, error)) return;
      for (int i = 0; i < kLongFiles; ++i) {
        if (!write_file(volume / ("长章 " + std::to_string(i + 1) + ".md"), kLongSize, random)) return;
      }
      for (int i = 0; i < kShortFiles; ++i) {
        if (!write_file(volume / ("短章 " + std::to_string(i + 1) + ".md"), kShortSize, random)) return;
      }
    }
    ready_ = true;
  }
  ~Library() {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ready() const { return ready_; }
  fs::path source() const { return scratch_ / "book"; }
  fs::path target() const { return scratch_ / "copy"; }
  std::string where() const { return scratch_.string() + " (" + file_system(scratch_) + ")"; }

 private:
  fs::path scratch_;
  bool ready_ = false;
};

Library& library() {
  static Library tree;
  return tree;
}

// The exit status of `cp -a from to`; -1 when it cannot be started at all.
int run_cp(const fs::path& from, const fs::path& to) { return run_quietly({"cp", "-a", from.string(), to.string()}); }

// Removes the last copy outside the timing.
void clear_target(benchmark::State& state, const Library& tree) {
  state.PauseTiming();
  std::error_code ignored;
  fs::remove_all(tree.target(), ignored);
  state.ResumeTiming();
}

void copy_verified_tree(benchmark::State& state) {
  Library& tree = library();
  if (!tree.ready()) {
    state.SkipWithError("cannot build the 1 GiB tree");
    return;
  }
  for (auto _ : state) {
    auto copied = velloma::library::copy_verified(tree.source(), tree.target());
    if (!copied) {
      state.SkipWithError(copied.error().c_str());
      break;
    }
    clear_target(state, tree);
  }
  state.SetBytesProcessed(state.iterations() * kTreeBytes);
  state.SetLabel("copy_verified: " + tree.where());
}

// Includes starting the process: the price of handing the copy to the tool.
void cp_a_tree(benchmark::State& state) {
  Library& tree = library();
  if (!tree.ready()) {
    state.SkipWithError("cannot build the 1 GiB tree");
    return;
  }
  for (auto _ : state) {
    if (run_cp(tree.source(), tree.target()) != 0) {
      state.SkipWithError("cp -a not found or failed; reference unavailable");
      break;
    }
    clear_target(state, tree);
  }
  state.SetBytesProcessed(state.iterations() * kTreeBytes);
  state.SetLabel("cp -a: " + tree.where());
}

}  // namespace

BENCHMARK(copy_verified_tree)->Name("copy_verified_1GiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(cp_a_tree)->Name("cp_a_1GiB")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
