// A large manifest through the catalogue (load, commit, directory-order
// projection) against reading and writing the same bytes with fsync alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "base/files.hpp"
#include "library/outline_store.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::outline_store::Catalogue;
using velloma::outline_store::Manifest;

// 10,000 names in 100 folders and 1,000 typesetting entries of 100 bands.
Manifest large_manifest() {
  Manifest m;
  for (int folder = 0; folder < 100; ++folder) {
    // Folder 0 is stored under the empty key and the rest under 卷1 to 卷99, so 100 keys with 100
    // names each make the 10,000.
    auto& names = m.order[folder == 0 ? std::string() : "卷" + std::to_string(folder)];
    for (int i = 0; i < 100; ++i) names.push_back("第" + std::to_string(i) + "章.md");
  }
  for (int entry = 0; entry < 1000; ++entry) {
    velloma::typography::Stored stored;
    stored.revision = velloma::files::digest(std::to_string(entry));
    auto& bands = stored.styles.lists[velloma::typography::Key::size];
    // Band 2 is {80, 110, 21.5}: each band ends 10 short of the next, so none touch or overlap,
    // and the values cycle from 19.5 to 25.5.
    for (std::uint64_t b = 0; b < 100; ++b) bands.push_back({b * 40, b * 40 + 30, 19.5 + static_cast<double>(b % 7)});
    // Entry 250 lands under 卷50/第250章.md; the entry number in the name keeps all 1,000 keys
    // distinct.
    m.typography["卷" + std::to_string(entry % 100) + "/第" + std::to_string(entry) + "章.md"] = stored;
  }
  return m;
}

void catalogue_round(benchmark::State& state) {
  const velloma::bench::Scratch scratch(velloma::bench::disk_dir());
  const fs::path& dir = scratch.path();
  const Catalogue catalogue(dir / "root", dir / "cache");
  // The first commit has no earlier revision to name; the timed rounds pass the one they have just
  // loaded.
  if (auto made = catalogue.commit(large_manifest(), std::nullopt); !made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto loaded = catalogue.load();
    if (!loaded || !catalogue.commit(loaded->manifest, loaded->revision)) {
      state.SkipWithError("load or commit failed");
      break;
    }
  }
  state.SetLabel(std::to_string(fs::file_size(catalogue.manifest_path()) / 1024) + " KiB manifest");
}

void bare_round(benchmark::State& state) {
  const velloma::bench::Scratch scratch(velloma::bench::disk_dir());
  const fs::path& dir = scratch.path();
  const fs::path file = dir / "manifest.json";
  // Written before timing starts, so the first round has a file to read; later rounds read what
  // the previous rename left.
  velloma::files::new_bytes(file, *velloma::outline_store::write_pretty(large_manifest())).ok();
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const fs::path next = dir / "manifest.next";
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as failure, and fsync runs only once every byte has been accepted.
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    // The rename takes manifest.next away, so the next round's open has to create it again.
    if (!written || ::rename(next.c_str(), file.c_str()) != 0) {
      state.SkipWithError("bare write failed");
      break;
    }
  }
}

}  // namespace

// Real time is measured because waiting for the disk uses hardly any CPU time.
BENCHMARK(catalogue_round)->Name("manifest_large/catalogue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_round)->Name("manifest_large/bare")->Unit(benchmark::kMillisecond)->UseRealTime();
