// A snapshot of the library tree, with the title cache warm and cold, against
// `find` listing the same tree. Warm, a snapshot reads every folder and the
// metadata of every manuscript, as find reads every folder; cold, it also
// opens every manuscript for its first line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "bench_support.hpp"
#include "library/library.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 300;
constexpr int kManuscripts = 10'000;

// Beside the benchmark binary, so the tree lives on the disk the build uses.
fs::path disk_dir() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("/var/tmp") : self.parent_path();
}

// A managed folder of 300 volume folders holding 10,000 chapters between
// them, every other volume with an order list naming its chapters in
// reverse; built once and removed at exit.
class Shelf {
 public:
  Shelf() {
    std::string name = (disk_dir() / "velloma-bench-tree-XXXXXX").string();
    if (!::mkdtemp(name.data())) return;
    scratch_ = name;
    const fs::path managed = scratch_ / "Documents" / "Velloma" / "文稿箱";
    auto opened = velloma::library::Library::open(scratch_ / "data", managed);
    if (!opened) return;
    library_.emplace(std::move(*opened));
    velloma::library::OrderMap order;
    std::error_code error;
    for (int m = 0; m < kManuscripts; ++m) {
      const int folder = m % kFolders;
      const std::string volume = "卷 " + std::to_string(folder + 1);
      const std::string chapter = "第 " + std::to_string(m + 1) + " 章.md";
      fs::create_directories(managed / volume, error);
      std::ofstream(managed / volume / chapter) << "\n# 第 " << m + 1 << " 章\n\n" << std::string(2000, 'x') << "\n";
      if (folder % 2 == 0) {
        auto& names = order[volume];
        names.insert(names.begin(), chapter);
      }
    }
    auto catalogue = library_->catalogue(velloma::library::kManagedId);
    if (!catalogue || !catalogue->update([&](velloma::outline_store::Manifest& m) { m.order = order; })) return;
    root_ = managed;
  }
  ~Shelf() {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }
  Shelf(const Shelf&) = delete;
  Shelf& operator=(const Shelf&) = delete;

  bool ready() const { return !root_.empty(); }
  velloma::library::Library& library() { return *library_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path scratch_;
  fs::path root_;
  std::optional<velloma::library::Library> library_;
};

Shelf& shelf() {
  static Shelf built;
  return built;
}

// Counts what a snapshot listed, so that a broken walk cannot pass as fast.
bool snapshot_complete(velloma::library::Library& library, benchmark::State& state) {
  auto workspace = library.snapshot();
  if (!workspace) {
    state.SkipWithError(workspace.error().c_str());
    return false;
  }
  if (workspace->roots.at(0).nodes.size() != kFolders + kManuscripts) {
    state.SkipWithError("the snapshot missed entries");
    return false;
  }
  return true;
}

void snapshot_warm(benchmark::State& state) {
  Shelf& built = shelf();
  if (!built.ready()) {
    state.SkipWithError("cannot build the library");
    return;
  }
  if (!snapshot_complete(built.library(), state)) return;
  for (auto _ : state) {
    if (!snapshot_complete(built.library(), state)) break;
  }
  state.SetLabel("10,000 manuscripts in 300 folders, every title cached");
}

void snapshot_cold(benchmark::State& state) {
  Shelf& built = shelf();
  if (!built.ready()) {
    state.SkipWithError("cannot build the library");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    built.library().titles.clear();
    state.ResumeTiming();
    if (!snapshot_complete(built.library(), state)) break;
  }
  state.SetLabel("10,000 manuscripts in 300 folders, no title cached");
}

// Includes starting the process, the price of handing the listing to a tool.
void find_listing(benchmark::State& state) {
  Shelf& built = shelf();
  if (!built.ready()) {
    state.SkipWithError("cannot build the library");
    return;
  }
  for (auto _ : state) {
    if (velloma::bench::run_quietly({"find", built.root().string()}) != 0) {
      state.SkipWithError("find missing or failed; reference unavailable");
      break;
    }
  }
  state.SetLabel("find, output to /dev/null");
}

}  // namespace

BENCHMARK(snapshot_warm)->Name("tree_10000/snapshot_warm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(snapshot_cold)->Name("tree_10000/snapshot_cold")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(find_listing)->Name("tree_10000/find")->Unit(benchmark::kMillisecond)->UseRealTime();
