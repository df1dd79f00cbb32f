// The book outline of the generated book: cold (no cache: every chapter read,
// digested and scanned) and warm (every chapter read and digested, each
// summary taken from the cache).
#include <benchmark/benchmark.h>

#include "chapters.hpp"
#include "outline/outline.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::chapters;

fs::path outline_folder() { return chapters().folder("outline-cache"); }

bool outline(benchmark::State& state) {
  auto files = velloma::outline::collect(chapters().list(), outline_folder());
  if (!files) {
    state.SkipWithError(files.error().c_str());
    return false;
  }
  if (files->size() != chapters().list().size()) {
    state.SkipWithError("the outline missed chapters");
    return false;
  }
  return true;
}

void book_outline_cold(benchmark::State& state) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(outline_folder());
    state.ResumeTiming();
    if (!outline(state)) break;
  }
  state.SetLabel("2,000 chapters, no cache");
}

void book_outline_warm(benchmark::State& state) {
  if (!chapters().ok()) return state.SkipWithError("cannot build the book");
  if (!outline(state)) return;
  for (auto _ : state) {
    if (!outline(state)) break;
  }
  state.SetLabel("2,000 chapters, every summary cached");
}

}  // namespace

BENCHMARK(book_outline_cold)->Name("outline_2000/cold")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(book_outline_warm)->Name("outline_2000/warm")->Unit(benchmark::kMillisecond)->UseRealTime();
