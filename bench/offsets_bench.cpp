// The offset map on a long manuscript: a full build, and edits spliced in
// against rebuilding the map of the edited bytes from scratch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "library/offsets.hpp"

namespace {

using velloma::files::Edit;
using velloma::offsets::OffsetMap;

constexpr std::size_t kTextSize = std::size_t{10} << 20;

// Chinese prose with English words, Markdown marks and now and then an emoji
// (two UTF-16 units); mostly LF breaks with every ninth one CR LF, as a file
// touched by editors on two systems has.
std::string manuscript() {
  static constexpr std::string_view kHan[] = {"春天", "的", "雨", "落在", "屋檐", "上", "，", "她", "想起",
                                              "那封", "没有", "寄出", "的信", "。", "我们", "在", "河边",
                                              "等了", "很久", "、", "风", "吹过", "稿纸", "；"};
  static constexpr std::string_view kLatin[] = {"draft", "chapter", "the", "notes", "2024", "*emphasis*",
                                                "`code`", "[link](https://example.com)", "Ming", "**bold**"};
  static constexpr std::string_view kEmoji[] = {"😀", "🌸", "📖", "✨"};
  std::mt19937 random(7);
  std::string text;
  text.reserve(kTextSize + 1024);
  std::size_t breaks = 0;
  while (text.size() < kTextSize) {
    if (random() % 12 == 0) text.append("## 第").append(std::to_string(breaks)).append("节 Section");
    const std::size_t tokens = 20 + random() % 60;
    for (std::size_t i = 0; i < tokens; ++i) {
      const std::uint32_t pick = random() % 100;
      if (pick < 70) {
        text.append(kHan[random() % std::size(kHan)]);
      } else if (pick < 98) {
        text.append(" ").append(kLatin[random() % std::size(kLatin)]).append(" ");
      } else {
        text.append(kEmoji[random() % std::size(kEmoji)]);
      }
    }
    text.append(++breaks % 9 == 0 ? "\r\n" : "\n");
  }
  text.resize(text.rfind('\n', kTextSize - 1) + 1);
  return text;
}

struct Fixture {
  std::string text;
  OffsetMap map;
  std::map<int, std::vector<Edit>> edits;
  std::map<int, std::string> edited;
  std::string error;
};

// `count` small replacements spread evenly through the text, each nudged off
// the middle of a surrogate pair.
std::vector<Edit> spread_edits(const Fixture& f, int count) {
  std::vector<Edit> edits;
  for (int i = 0; i < count; ++i) {
    std::uint64_t from = f.map.units * static_cast<std::uint64_t>(i + 1) / static_cast<std::uint64_t>(count + 1);
    while (!f.map.byte(f.text, from) || !f.map.byte(f.text, from + 3)) ++from;
    edits.push_back({from, from + 3, i % 2 ? "修改后" : " revised "});
  }
  return edits;
}

bool agree(const OffsetMap& spliced, const OffsetMap& rebuilt, std::string_view bytes) {
  if (spliced.end != rebuilt.end || spliced.units != rebuilt.units || spliced.bom != rebuilt.bom) return false;
  for (const auto& [byte, unit] : spliced.checkpoints) {
    auto expected = rebuilt.byte(bytes, unit);
    if (!expected || *expected != byte) return false;
  }
  return true;
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    f.text = manuscript();
    auto map = OffsetMap::build(f.text);
    if (!map) {
      f.error = map.error();
      return f;
    }
    f.map = std::move(*map);
    for (int count : {1, 10, 100}) {
      f.edits[count] = spread_edits(f, count);
      auto edited = f.map.edit(f.text, f.edits[count]);
      if (!edited) {
        f.error = edited.error();
        return f;
      }
      // The spliced map keeps its checkpoints where they fall, so it need not
      // equal the rebuilt one; the two are comparable when they agree on
      // every offset the spliced one records.
      auto rebuilt = OffsetMap::build(edited->bytes);
      if (!rebuilt || !agree(edited->map, *rebuilt, edited->bytes)) {
        f.error = "spliced and rebuilt maps disagree";
        return f;
      }
      f.edited[count] = std::move(edited->bytes);
    }
    return f;
  }();
  return f;
}

void build(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(OffsetMap::build(f.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void edit(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const auto& edits = f.edits.at(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.map.edit(f.text, edits));
}

void rebuild(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string& bytes = f.edited.at(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(OffsetMap::build(bytes));
}

}  // namespace

BENCHMARK(build)->Name("offsets_10MiB/build")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(edit)
    ->Name("offsets_10MiB/edit")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(rebuild)
    ->Name("offsets_10MiB/rebuild")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
