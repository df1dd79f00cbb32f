// The DOCX and PDF exports of a whole book against what other tools pay for
// the same document: the DOCX writer against pandoc's Markdown-to-DOCX
// conversion of the same joined text, and the PDF export against
// LibreOffice's PDF conversion of our DOCX.
//
// The book: 300 chapters, about 9 MB of mixed Chinese and Latin prose with
// headings, emphasis and thematic breaks; every second chapter has a title
// line and every third carries style bands.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "typeset/publish.hpp"
#include "library/typography.hpp"
#include "base/utf8.hpp"
#include "velm_fonts.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::bench::Scratch;
using velloma::typography::Band;
using velloma::typography::Key;
using velloma::typography::Styles;

constexpr int kChapters = 300;
constexpr std::size_t kChapterBytes = 30000;

const char* const kHan[] = {
    "她把信折好，放回抽屉。", "窗外的雨下了一整夜，", "街角的灯一盏一盏亮起来。", "他说这不过是开始。",
    "没有人记得那年冬天的事，", "船在黎明前靠了岸。", "风从山那边吹过来，带着潮湿的气味。", "我们终于走到了尽头。",
};
const char* const kLatin[] = {
    "The draft was due on Friday. ", "Nobody answered the door. ", "It was, after all, a small town. ",
    "She wrote the ending twice. ", "Paris in the rain, again. ",
};

struct Book {
  std::string text;
  std::vector<std::uint64_t> titles;
  Styles styles;
};

// One chapter's text and, for a banded chapter, its bands from its own start.
std::string chapter(int number, std::mt19937& random, Styles* bands) {
  std::string text = "# 第" + std::to_string(number) + "章 风起之时\n";
  std::uint64_t units = velloma::utf8::utf16_length(text);
  int paragraph = 0;
  while (text.size() < kChapterBytes) {
    std::string line;
    if (paragraph % 9 == 4) line = "## 小节 " + std::to_string(paragraph) + "\n";
    const int sentences = 3 + static_cast<int>(random() % 12);
    for (int s = 0; s < sentences; ++s) {
      if (random() % 4 == 0) {
        line += kLatin[random() % std::size(kLatin)];
      } else if (random() % 10 == 0) {
        line += std::string("**") + kHan[random() % std::size(kHan)] + "**";
      } else if (random() % 10 == 0) {
        line += std::string("*") + kHan[random() % std::size(kHan)] + "*";
      } else {
        line += kHan[random() % std::size(kHan)];
      }
    }
    line += paragraph % 17 == 16 ? "\n---\n" : "\n";
    const std::uint64_t length = velloma::utf8::utf16_length(line);
    if (bands && paragraph % 3 == 0) {
      bands->lists[Key::size].push_back(Band{units + 2, units + 8, 24});
      bands->lists[Key::leading].push_back(Band{units, units + length, 2.0});
      bands->lists[Key::align].push_back(Band{units, units + 1, 3});
      bands->lists[Key::indent].push_back(Band{units, units + 1, 2});
    }
    units += length;
    text += line;
    ++paragraph;
  }
  return text;
}

const Book& book() {
  static const Book made = [] {
    Book b;
    std::mt19937 random(13);
    std::uint64_t offset = 0;
    for (int n = 1; n <= kChapters; ++n) {
      Styles bands;
      const std::string text = chapter(n, random, n % 3 == 0 ? &bands : nullptr);
      if (n % 2 == 0) b.titles.push_back(offset);
      b.styles.append(bands, offset);
      offset += velloma::utf8::utf16_length(text);
      b.text += text;
    }
    return b;
  }();
  return made;
}

bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The exit status of the command, its output discarded; -1 when it cannot
// be started. Runs with the fonts the export reads, as the consumers of our
// files do.
int run(std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("FONTCONFIG_FILE=")) env.emplace_back(*e);
  }
  env.push_back("FONTCONFIG_FILE=" + velloma::shim::fonts_conf_path());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return velloma::bench::run_quietly(std::move(args), envp.data(), false);
}

std::string describe(const Book& b) {
  return std::to_string(b.text.size() / 1000) + " kB, " + std::to_string(kChapters) + " chapters";
}

void docx_ours(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    auto package = velloma::publish::docx_local(b.text, {}, b.styles, b.titles);
    if (!package) {
      state.SkipWithError(package.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(package->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text.size()));
  state.SetLabel("docx_local: " + describe(b));
}

// Process start and writing the output included: what the conversion costs
// a writer who asks the tool for it.
void docx_pandoc(benchmark::State& state) {
  const Book& b = book();
  Scratch scratch(velloma::bench::memory_dir());
  const fs::path input = scratch.path() / "book.md";
  const fs::path output = scratch.path() / "book.docx";
  if (!scratch.ok() || !write_file(input, b.text)) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  for (auto _ : state) {
    if (run({"pandoc", "-f", "markdown", "-t", "docx", "-o", output.string(), input.string()}) != 0) {
      state.SkipWithError("pandoc not found or failed; reference unavailable");
      break;
    }
  }
  state.SetLabel("pandoc -f markdown -t docx: " + describe(b));
}

void pdf_ours(benchmark::State& state) {
  const Book& b = book();
  for (auto _ : state) {
    auto bytes = velloma::publish::pdf(b.text, b.titles);
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text.size()));
  state.SetLabel("pdf: " + describe(b));
}

// LibreOffice converting our DOCX of the book to PDF, with a private profile
// made (and the program warmed up) before timing.
void pdf_libreoffice(benchmark::State& state) {
  const Book& b = book();
  Scratch scratch(velloma::bench::memory_dir());
  auto package = velloma::publish::docx_local(b.text, {}, b.styles, b.titles);
  const fs::path input = scratch.path() / "book.docx";
  const fs::path warm = scratch.path() / "warm.docx";
  if (!scratch.ok() || !package || !write_file(input, *package)) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  auto small = velloma::publish::docx_local("warm", {}, {}, {});
  if (!small || !write_file(warm, *small)) {
    state.SkipWithError("cannot write the warm-up file");
    return;
  }
  const std::string profile = "-env:UserInstallation=file://" + (scratch.path() / "profile").string();
  const std::string out = (scratch.path() / "out").string();
  auto convert = [&](const fs::path& file) {
    return run({"soffice", profile, "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out, file.string()});
  };
  if (convert(warm) != 0) {
    state.SkipWithError("soffice not found or failed; reference unavailable");
    return;
  }
  for (auto _ : state) {
    if (convert(input) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
  }
  state.SetLabel("soffice --convert-to pdf of our DOCX: " + describe(b));
}

}  // namespace

BENCHMARK(docx_ours)->Name("book_docx/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(docx_pandoc)->Name("book_docx/pandoc")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(pdf_ours)->Name("book_pdf/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(pdf_libreoffice)->Name("book_pdf/libreoffice")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
