// Library search over the generated book: the first index build, the
// re-indexing of one changed chapter, and warm lookups of a rare phrase, a
// common Han character and a Latin word against `rg -F -c` over the same
// files (process start included, as a tool call would pay it).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "chapters.hpp"
#include "outline/search.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::chapters;

fs::path index_folder() { return chapters().folder("search-cache"); }

bool lookup(benchmark::State& state, const std::vector<velloma::search::Manuscript>& list, std::string_view query,
            std::uint64_t* total = nullptr) {
  velloma::search::Matches matches;
  auto found = velloma::search::lookup_page(index_folder(), list, query, 0, matches);
  if (!found) {
    state.SkipWithError(found.error().c_str());
    return false;
  }
  if (total) *total = matches.total;
  return true;
}

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) n += entry.is_regular_file() ? entry.file_size() : 0;
  return n;
}

void index_build(benchmark::State& state) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(index_folder());
    state.ResumeTiming();
    if (!lookup(state, chapters().list(), velloma::bench::kRarePhrase)) break;
  }
  state.counters["db_bytes"] = static_cast<double>(folder_bytes(index_folder()));
  state.SetLabel(std::to_string(chapters().bytes() / 1'000'000) + " MB of text, index " +
                 std::to_string(folder_bytes(index_folder()) / 1'000'000) + " MB");
}

void reindex_one(benchmark::State& state) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  const auto& first = chapters().list().front();
  const std::vector<velloma::search::Manuscript> one = {first};
  std::string original;
  {
    std::ifstream in(first.path, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  bool longer = false;
  for (auto _ : state) {
    state.PauseTiming();
    longer = !longer;
    std::ofstream(first.path, std::ios::binary | std::ios::trunc) << original << (longer ? "风\n" : "");
    state.ResumeTiming();
    if (!lookup(state, one, velloma::bench::kRarePhrase)) break;
  }
  std::ofstream(first.path, std::ios::binary | std::ios::trunc) << original;
  state.SetLabel("one 25 KB chapter changed, then looked up");
}

void warm(benchmark::State& state, std::string_view query) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  std::uint64_t total = 0;
  if (!lookup(state, chapters().list(), query)) return;  // builds the index when no figure before did
  for (auto _ : state) {
    if (!lookup(state, chapters().list(), query, &total)) break;
  }
  state.SetLabel(std::to_string(total) + " occurrences of «" + std::string(query) + "» in 2,000 chapters");
}

void ripgrep(benchmark::State& state, std::string_view query) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  for (auto _ : state) {
    // 1 only says that nothing matched.
    const int status = velloma::bench::run_quietly({"rg", "-F", "-c", "--", std::string(query), chapters().root()});
    if (status < 0 || status > 1) {
      state.SkipWithError("rg missing or failed; reference unavailable");
      break;
    }
  }
  state.SetLabel("rg -F -c, output to /dev/null");
}

}  // namespace

BENCHMARK(index_build)->Name("search_2000/index_build")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(reindex_one)->Name("search_2000/reindex_one")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(warm, rare, velloma::bench::kRarePhrase)
    ->Name("search_2000/warm/rare")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(warm, common, velloma::bench::kCommonHan)
    ->Name("search_2000/warm/common")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(warm, latin, velloma::bench::kLatinWord)
    ->Name("search_2000/warm/latin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ripgrep, rare, velloma::bench::kRarePhrase)
    ->Name("search_2000/rg/rare")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ripgrep, common, velloma::bench::kCommonHan)
    ->Name("search_2000/rg/common")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ripgrep, latin, velloma::bench::kLatinWord)
    ->Name("search_2000/rg/latin")->Unit(benchmark::kMillisecond)->UseRealTime();
