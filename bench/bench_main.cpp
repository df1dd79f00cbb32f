// Runs the benchmarks, then states each measured figure as a ratio to its
// reference timed in the same run: absolute times swing with the machine and
// its load, the ratios much less.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Collects benchmark results while they are printed, then turns them into a closing summary of
// ratios, throughputs and memory figures. The library hands finished runs to Collector, which
// reduces them to one Figure per benchmark name. After the whole run, main walks three constant
// tables and the print functions look their names up in the collector. The names are the only link
// between a table row and a benchmark, so both must spell them the same. A figure that failed or
// was filtered out yields an n/a line and does not stop the rest.
struct Figure {
  double seconds = 0;  // real time per iteration; the best when repeated
  double bytes_per_second = 0;
  double held_bytes = 0;  // memory a figure keeps while it runs, when it says
  double items = 0;       // what that memory is held for
  std::string label;
  std::string error;
};

// Prints as the console reporter does and keeps every run's figure by name.
class Collector : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  // The base class prints first, so the usual console table is unchanged by the bookkeeping that
  // follows.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows such as mean and median, which appear when a benchmark is repeated, are
      // passed over; they would otherwise compete with real runs for the best time.
      if (run.run_type != Run::RT_Iteration) continue;
      // The key is the registered name plus its arguments, without the suffixes the console adds
      // for settings. A benchmark registered as digest_64MiB/ours with a minimum time and real
      // time is still stored as digest_64MiB/ours, and one named offsets_10MiB/edit with argument
      // 1 becomes offsets_10MiB/edit/1.
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      // The entry is created before the error check, so a failed benchmark is found later and
      // reported with its message instead of as not run.
      Figure& figure = figures_[name];
      if (run.error_occurred) {
        figure.error = run.error_message;
        continue;
      }
      // The library accumulates time over all iterations of a run, hence the division: 2 s over
      // 100 iterations is stored as 0.02.
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // Keeps the fastest repetition. With 12, 10 and 11 ms, the second replaces the first and the
      // third is skipped here, so its label and counters are not taken either. Zero means nothing
      // has been stored yet.
      if (figure.seconds > 0 && figure.seconds <= seconds) continue;
      figure.seconds = seconds;
      figure.label = run.report_label;
      // Counters are optional. One that a benchmark does not set leaves the field as it was, zero
      // by default.
      if (auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end()) {
        figure.bytes_per_second = rate->second.value;
      }
      if (auto held = run.counters.find("held_bytes"); held != run.counters.end()) {
        figure.held_bytes = held->second.value;
      }
      if (auto items = run.counters.find("folders"); items != run.counters.end()) {
        figure.items = items->second.value;
      }
    }
  }

  // Returns null for an unknown name. The pointer leads into the map, whose elements stay in place
  // when others are added.
  const Figure* find(const std::string& name) const {
    auto at = figures_.find(name);
    return at == figures_.end() ? nullptr : &at->second;
  }

 private:
  std::map<std::string, Figure> figures_;
};

// One summary line: the time of `measured` divided by that of `reference`. The title is only
// printed; the other two strings are the keys looked up in the collector.
struct Ratio {
  const char* title;
  const char* measured;
  const char* reference;
  double goal;  // the highest acceptable ratio; 0 when none is set
};

// Lines are printed in this order. One benchmark may serve several rows, as the layout figures do
// against both shaping and libreoffice. A name that matches no stored figure gives an n/a line,
// not a build error.
constexpr Ratio kRatios[] = {
    {"digest_64MiB ours/b3sum", "digest_64MiB/ours", "digest_64MiB/b3sum", 1.0},
    {"replace_5MiB replace_binary/bare", "replace_5MiB/replace_binary", "replace_5MiB/bare", 1.5},
    {"offsets_10MiB edit_1/rebuild", "offsets_10MiB/edit/1", "offsets_10MiB/rebuild/1", 0},
    {"offsets_10MiB edit_10/rebuild", "offsets_10MiB/edit/10", "offsets_10MiB/rebuild/10", 0},
    {"offsets_10MiB edit_100/rebuild", "offsets_10MiB/edit/100", "offsets_10MiB/rebuild/100", 0},
    {"copy_1GiB copy_verified/cp_a", "copy_verified_1GiB", "cp_a_1GiB", 2.0},
    {"save_5MiB save_document/replace_binary", "save_5MiB/table", "save_5MiB/replace_binary", 0},
    {"manifest_large load+commit+project/bare", "manifest_large/catalogue", "manifest_large/bare", 0},
    {"watch_5000 start/nftw", "watch_5000/start", "watch_5000/nftw", 0},
    {"word_layout_1MB chinese layout/shaping", "word_layout_1MB/layout/chinese", "word_layout_1MB/shaping/chinese", 0},
    {"word_layout_1MB latin layout/shaping", "word_layout_1MB/layout/latin", "word_layout_1MB/shaping/latin", 0},
    {"word_layout_1MB paragraph layout/shaping", "word_layout_1MB/layout/paragraph", "word_layout_1MB/shaping/paragraph",
     0},
    {"word_layout_1MB chinese layout/libreoffice", "word_layout_1MB/layout/chinese",
     "word_layout_1MB/libreoffice/chinese", 0.2},
    {"word_layout_1MB latin layout/libreoffice", "word_layout_1MB/layout/latin", "word_layout_1MB/libreoffice/latin",
     0.2},
    {"word_layout_1MB paragraph layout/libreoffice", "word_layout_1MB/layout/paragraph",
     "word_layout_1MB/libreoffice/paragraph", 0.2},
    {"tree_10000 snapshot_warm/find", "tree_10000/snapshot_warm", "tree_10000/find", 3.0},
    {"tree_10000 snapshot_cold/find", "tree_10000/snapshot_cold", "tree_10000/find", 0},
    {"docx_book_300 import_docx/pandoc", "docx_book_300/import_docx", "docx_book_300/pandoc", 0.1},
    {"book_docx ours/pandoc", "book_docx/ours", "book_docx/pandoc", 0.1},
    {"book_pdf ours/libreoffice", "book_pdf/ours", "book_pdf/libreoffice", 0},
    {"search_uniform first lookup find_in_library/rg", "search_uniform/first", "search_uniform/rg/rare", 1.5},
    {"search_uniform build/plain FTS5", "search_uniform/build", "search_uniform/plain", 3.0},
    {"search_uniform reindex_one/warm rare", "search_uniform/reindex_one", "search_uniform/warm/rare", 3.0},
    {"search_uniform rare phrase find_in_library/rg", "search_uniform/warm/rare", "search_uniform/rg/rare", 1.0},
    {"search_uniform common Han find_in_library/rg", "search_uniform/warm/common", "search_uniform/rg/common", 1.0},
    {"search_uniform Latin word find_in_library/rg", "search_uniform/warm/latin", "search_uniform/rg/latin", 1.0},
    {"search_uniform Han word find_in_library/rg", "search_uniform/warm/word", "search_uniform/rg/word", 1.0},
    {"search_uniform rare phrase find_in_library/lookup_page", "search_uniform/warm/rare", "search_uniform/lookup/rare", 0},
    {"search_uniform common Han find_in_library/lookup_page", "search_uniform/warm/common", "search_uniform/lookup/common", 0},
    {"search_zipf first lookup find_in_library/rg", "search_zipf/first", "search_zipf/rg/rare", 1.5},
    {"search_zipf build/plain FTS5", "search_zipf/build", "search_zipf/plain", 3.0},
    {"search_zipf reindex_one/warm rare", "search_zipf/reindex_one", "search_zipf/warm/rare", 3.0},
    {"search_zipf rare phrase find_in_library/rg", "search_zipf/warm/rare", "search_zipf/rg/rare", 1.0},
    {"search_zipf common Han find_in_library/rg", "search_zipf/warm/common", "search_zipf/rg/common", 1.0},
    {"search_zipf Latin word find_in_library/rg", "search_zipf/warm/latin", "search_zipf/rg/latin", 1.0},
    {"search_zipf Han word find_in_library/rg", "search_zipf/warm/word", "search_zipf/rg/word", 1.0},
    {"search_zipf rare phrase find_in_library/lookup_page", "search_zipf/warm/rare", "search_zipf/lookup/rare", 0},
    {"search_zipf common Han find_in_library/lookup_page", "search_zipf/warm/common", "search_zipf/lookup/common", 0},
    {"outline_2000 warm/cold", "outline_2000/warm", "outline_2000/cold", 0},
};

// Benchmarks reported by speed; each needs to set its processed bytes for the figure to mean
// something.
constexpr const char* kThroughputs[] = {"offsets_10MiB/build"};

// Benchmarks reported by memory, read from their held_bytes counter and, for the share per folder,
// from folders.
constexpr const char* kMemories[] = {"watch_5000/start"};

// A failed or filtered-out figure, described; empty when it is usable.
std::string missing(const Figure* figure, const char* name) {
  // Null has to be ruled out before the error text is read.
  if (!figure) return std::string(name) + " not run";
  if (!figure->error.empty()) return std::string(name) + " unavailable: " + figure->error;
  return {};
}

// Prints either one n/a line or the ratio with its goal and labels. The measured side is checked
// first, so when both are unusable only that one is named.
void print_ratio(const Collector& collector, const Ratio& ratio) {
  const Figure* measured = collector.find(ratio.measured);
  const Figure* reference = collector.find(ratio.reference);
  std::string why = missing(measured, ratio.measured);
  if (why.empty()) why = missing(reference, ratio.reference);
  if (!why.empty()) {
    std::printf("ratio %s: n/a (%s)\n", ratio.title, why.c_str());
    return;
  }
  // Both pointers are known to be valid here. For example, 5 ms against 4 ms prints 1.25, and with
  // a goal of 1.5 it counts as met.
  const double value = measured->seconds / reference->seconds;
  std::string goal = "no goal set";
  if (ratio.goal > 0) {
    char text[64];
    // The comparison uses the unrounded ratio: 1.504 is shown as 1.50 yet misses a goal of 1.5.
    // One decimal is enough for the goals in the table.
    std::snprintf(text, sizeof text, "goal <= %.1f, %s", ratio.goal, value <= ratio.goal ? "met" : "MISSED");
    goal = text;
  }
  std::printf("ratio %s: %.2f (%.3f ms / %.3f ms; %s)\n", ratio.title, value, measured->seconds * 1e3,
              reference->seconds * 1e3, goal.c_str());
  // Labels carry what the benchmark said about its conditions, such as the storage used, and
  // follow in the same order as the two times.
  for (const Figure* figure : {measured, reference}) {
    if (!figure->label.empty()) std::printf("  %s\n", figure->label.c_str());
  }
}

// Uses decimal megabytes, so 50,000,000 bytes per second prints as 50.0 MB/s.
void print_throughput(const Collector& collector, const char* name) {
  const Figure* figure = collector.find(name);
  if (std::string why = missing(figure, name); !why.empty()) {
    std::printf("throughput %s: n/a (%s)\n", name, why.c_str());
    return;
  }
  std::printf("throughput %s: %.1f MB/s (%.3f ms)\n", name, figure->bytes_per_second / 1e6, figure->seconds * 1e3);
}

// Uses binary units, unlike the throughput line: 512,000 bytes held is 500.0 KiB.
void print_memory(const Collector& collector, const char* name) {
  const Figure* figure = collector.find(name);
  if (std::string why = missing(figure, name); !why.empty()) {
    std::printf("memory %s: n/a (%s)\n", name, why.c_str());
    return;
  }
  std::printf("memory %s: %.1f KiB held", name, figure->held_bytes / 1024);
  // The check avoids dividing by zero when no folder count was given. With 512,000 bytes for 5,000
  // folders this adds 102 bytes per folder.
  if (figure->items > 0) std::printf(" (%.0f bytes per folder)", figure->held_bytes / figure->items);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever remains for the next check is a
  // mistyped or foreign option.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colour only for a terminal, so piped or saved output stays plain text.
  Collector collector(::isatty(STDOUT_FILENO) ? Collector::OO_Defaults : Collector::OO_Tabular);
  // Returns once the selected benchmarks have finished, with the collector filled through
  // ReportRuns; the summary can only be printed after this.
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\n");
  for (const Ratio& ratio : kRatios) print_ratio(collector, ratio);
  for (const char* name : kThroughputs) print_throughput(collector, name);
  for (const char* name : kMemories) print_memory(collector, name);
  // A missed goal or an absent reference tool shows in the text only and does not change the exit
  // status.
  return 0;
}
