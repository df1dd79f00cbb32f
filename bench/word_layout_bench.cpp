// The page layout of a 1 MB chapter (Chinese prose, Latin prose, and one
// paragraph of 1 MB) end to end, against the bare shaping and break iteration
// of the same text (what the layout cannot avoid) and against LibreOffice
// turning the same text into a PDF. The layout's label gives the peak memory
// it adds against the text's size.
#include <benchmark/benchmark.h>
#include <hb-ot.h>
#include <hb.h>
#include <malloc.h>
#include <stdlib.h>
#include <unicode/brkiter.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "velm_fonts.hpp"
#include "typeset/word_document.hpp"

namespace {

namespace fs = std::filesystem;

// Counted in UTF-8 bytes, not characters: at three bytes each, an ideographic text of this size
// holds roughly 333,000 characters.
constexpr std::size_t kTextSize = 1'000'000;

// The values double as indexes into the array in text_of and as seeds in make_text, so their order
// must match that array.
enum class Kind { chinese, latin, paragraph };

// Prose from a small stock of pieces, so every run lays out the same text.
std::string make_text(Kind kind) {
  // Each character here takes exactly three bytes in UTF-8. The picker below cuts at multiples of
  // three, so a character of another length would split the ones after it into invalid text.
  static constexpr std::string_view kIdeographs =
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多"
      "定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由"
      "其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意";
  // The comma stands three times among eleven entries, so it is drawn about three times in eleven.
  static constexpr std::string_view kPunctuation[] = {"，", "，", "，", "。", "、", "；", "：", "？", "！", "“", "”"};
  static constexpr std::string_view kWords[] = {"the", "draft", "was", "due", "on", "Friday", "and", "chapter",
                                                "still", "had", "no", "ending", "rain", "fell", "through", "night",
                                                "she", "folded", "letter", "into", "drawer", "quietly", "writer"};
  // A fixed seed per kind (1, 2 or 3) keeps the text the same from run to run, so that timings can
  // be compared.
  std::mt19937 random(static_cast<unsigned>(kind) + 1);
  // Gives 0 to n - 1, both included; n must not be 0, since n - 1 would wrap round.
  auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t ideographs = kIdeographs.size() / 3;

  std::string text;
  // The slack takes what the last piece adds beyond the target size, so the string does not have
  // to grow again.
  text.reserve(kTextSize + 4096);
  int chapter = 1;
  while (text.size() < kTextSize) {
    // About one paragraph in 40 gets a heading before it. The single-paragraph text gets none, as
    // a heading would break it up.
    if (kind != Kind::paragraph && below(40) == 0) {
      text += kind == Kind::chinese ? "## 第" + std::to_string(chapter++) + "节\n\n" : "## Part " + std::to_string(chapter++) + "\n\n";
    }
    // A unit stands for three bytes: 80 to 479 units give paragraphs of 240 to 1,437 bytes. For
    // the single paragraph the product is far beyond the target, and the minimum below cuts it to
    // kTextSize.
    const std::size_t length = kind == Kind::paragraph ? kTextSize : 80 + below(400);
    const std::size_t paragraph_end = std::min(text.size() + length * 3, kTextSize);
    while (text.size() < paragraph_end) {
      if (kind == Kind::latin) {
        text += kWords[below(std::size(kWords))];
        text += below(12) == 0 ? ". " : " ";
      } else {
        text += kIdeographs.substr(3 * below(ideographs), 3);
        if (below(14) == 0) text += kPunctuation[below(std::size(kPunctuation))];
      }
    }
    if (kind != Kind::paragraph && text.size() < kTextSize) text += "\n";
  }
  return text;
}

// The first call builds all three texts, whichever kind it asks for. The benchmarks make that call
// before their loops, so the generation is never timed.
const std::string& text_of(Kind kind) {
  static const std::string texts[] = {make_text(Kind::chinese), make_text(Kind::latin), make_text(Kind::paragraph)};
  return texts[static_cast<int>(kind)];
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// Finds the line made of the field name and a colon, and returns its number; strtol skips the
// blanks before it and stops at the unit. The colon check keeps a name from matching a longer one
// that starts with it. Gives -1 when there is no such line.
long status_kilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

// The peak resident memory one layout adds, in bytes, or -1. The free heap
// is first returned to the system and the peak reset, so that every page
// the layout touches counts, whatever allocates it (the core, HarfBuzz,
// ICU).
long long layout_peak(const std::string& text) {
  // Copied before the baseline is read, so these bytes belong to the baseline and not to what the
  // layout adds.
  std::string copy = text;  // the caller's decoded text, moved in
  ::malloc_trim(0);
  // Writing 5 resets VmHWM to the present resident size; without it an earlier, higher peak would
  // be reported. The temporary stream closes at the end of the condition, so the reset is written
  // out before the baseline is read.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return -1;
  const long before = status_kilobytes("VmRSS");
  const std::atomic<bool> never{false};
  const auto laid = velloma::word_layout::Document::styled(std::move(copy), {}, {}, false, never);
  const long peak = status_kilobytes("VmHWM");
  if (!laid.ok() || before < 0 || peak < 0) return -1;
  // The kernel counts in units of 1,024 bytes: from 50,000 to a peak of 62,000 makes 12,288,000
  // bytes, shown as 12.3 MB.
  return (peak - before) * 1024LL;
}

void layout(benchmark::State& state, Kind kind) {
  const std::string& text = text_of(kind);
  const std::atomic<bool> never{false};
  std::size_t pages = 0;
  for (auto _ : state) {
    // The result lives inside the loop body, so freeing it is part of the measured time.
    auto laid = velloma::word_layout::Document::styled(text, {}, {}, false, never);
    if (!laid.ok()) {
      state.SkipWithError(laid.error().c_str());
      return;
    }
    pages = laid->pages();
    benchmark::DoNotOptimize(laid->lines().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Runs one more layout after the loop has ended, so trimming the heap and reading the status
  // file do not count as layout time.
  const long long peak = layout_peak(text);
  const std::string memory = peak < 0 ? "peak memory not measured"
                                      : "peak memory added " + megabytes(static_cast<double>(peak)) + " for a text of " +
                                            megabytes(static_cast<double>(text.size())) + " (" +
                                            std::to_string(static_cast<double>(peak) / text.size()).substr(0, 4) +
                                            "x)";
  state.SetLabel(std::to_string(pages) + " pages; " + memory);
}

// What any layout on these libraries pays: each paragraph converted to
// UTF-16, shaped once in the body face, and every break opportunity visited.
void shaping(benchmark::State& state, Kind kind) {
  // Face, font, buffer and break iterator are set up once outside the loop, which then pays only
  // for the work on the text. The early return comes before any HarfBuzz object is created, so it
  // has nothing to free.
  const std::string& text = text_of(kind);
  const velloma::shim::Face* face = velloma::shim::fonts().named(velloma::shim::kRegularFamily);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> lines(icu::BreakIterator::createLineInstance("zh_Hans", status));
  if (face == nullptr || U_FAILURE(status)) {
    state.SkipWithError("no face or no break iterator");
    return;
  }
  hb_font_t* font = hb_font_create(face->face);
  hb_ot_font_set_funcs(font);
  hb_buffer_t* buffer = hb_buffer_create();
  std::vector<UChar> units;
  for (auto _ : state) {
    std::size_t at = 0;
    std::int64_t sum = 0;
    // A position equal to the size is still let in: it yields one empty piece, which the length
    // check skips, and then moves past the end.
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      // UTF-16 never needs more units than UTF-8 needs bytes, and the extra one leaves room for a
      // final NUL. A paragraph of 900 bytes of ideographs fills 300 of 901 units.
      units.resize(end - at + 1);
      std::int32_t length = 0;
      UErrorCode converted = U_ZERO_ERROR;
      u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data() + at,
                    static_cast<std::int32_t>(end - at), &converted);
      if (length > 0) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(units.data()), length, 0, length);
        // Clearing the buffer also drops its language, so it is set for each paragraph. It must
        // come before the guess, which fills in only what is unset and would otherwise take the
        // language from the process locale.
        hb_buffer_set_language(buffer, hb_language_from_string("zh-Hans", -1));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned glyphs = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyphs);
        // The advances and break positions go into a sum that is handed to DoNotOptimize, so the
        // compiler cannot drop the reading of them.
        for (unsigned g = 0; g < glyphs; ++g) sum += positions[g].x_advance;
        UText utext = UTEXT_INITIALIZER;
        UErrorCode opened = U_ZERO_ERROR;
        // The UText refers to the units without copying them, so the vector must not be resized
        // until the walk over the breaks is done.
        utext_openUChars(&utext, units.data(), length, &opened);
        lines->setText(&utext, opened);
        for (std::int32_t b = lines->first(); b != icu::BreakIterator::DONE; b = lines->next()) sum += b;
        utext_close(&utext);
      }
      at = end + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// `soffice` converting a UTF-8 text file to PDF with its own profile; true
// when it exits with 0 and the PDF exists.
bool soffice_pdf(const fs::path& input, const fs::path& profile, const fs::path& out_dir) {
  // A profile of its own keeps the conversion apart from a LibreOffice the user may have open. The
  // named filter fixes the encoding instead of leaving it to detection.
  const int status = velloma::bench::run_quietly({"soffice", "-env:UserInstallation=file://" + profile.string(),
                                                  "--headless", "--infilter=Text (encoded):UTF8", "--convert-to",
                                                  "pdf", "--outdir", out_dir.string(), input.string()},
                                                 environ, false);
  // The output takes the input's name with a new extension: chapter.txt becomes chapter.pdf in the
  // output folder.
  fs::path pdf = out_dir / input.filename();
  pdf.replace_extension(".pdf");
  return status == 0 && fs::exists(pdf);
}

// Includes starting LibreOffice, as converting one file from the command line
// does; its profile is made beforehand, outside the timing.
void libreoffice(benchmark::State& state, Kind kind) {
  velloma::bench::Scratch scratch(fs::temp_directory_path());
  const fs::path input = scratch.path() / "chapter.txt";
  const fs::path warm = scratch.path() / "warm.txt";
  if (!scratch.ok() || !(std::ofstream(input, std::ios::binary) << text_of(kind)) ||
      !(std::ofstream(warm, std::ios::binary) << "预热")) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  // Must use the same profile folder as the timed runs, or they would pay for creating it. It also
  // finds a missing soffice before timing starts, and its warm.pdf cannot be taken for the
  // chapter's.
  if (!soffice_pdf(warm, scratch.path() / "profile", scratch.path())) {
    state.SkipWithError("soffice not found or failed; reference unavailable");
    return;
  }
  for (auto _ : state) {
    if (!soffice_pdf(input, scratch.path() / "profile", scratch.path())) {
      state.SkipWithError("soffice failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_of(kind).size()));
  state.SetLabel("soffice --convert-to pdf, process start included");
}

}  // namespace

// The iteration count is left to the library for layout and shaping, which run inside this
// process.
BENCHMARK_CAPTURE(layout, chinese, Kind::chinese)->Name("word_layout_1MB/layout/chinese")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(layout, latin, Kind::latin)->Name("word_layout_1MB/layout/latin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(layout, paragraph, Kind::paragraph)->Name("word_layout_1MB/layout/paragraph")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(shaping, chinese, Kind::chinese)->Name("word_layout_1MB/shaping/chinese")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(shaping, latin, Kind::latin)->Name("word_layout_1MB/shaping/latin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(shaping, paragraph, Kind::paragraph)->Name("word_layout_1MB/shaping/paragraph")->Unit(benchmark::kMillisecond)->UseRealTime();
// One conversion is enough for a reference this slow. Wall time matters here, since the work is
// done in a child process that this one's CPU time would leave out.
BENCHMARK_CAPTURE(libreoffice, chinese, Kind::chinese)->Name("word_layout_1MB/libreoffice/chinese")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(libreoffice, latin, Kind::latin)->Name("word_layout_1MB/libreoffice/latin")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(libreoffice, paragraph, Kind::paragraph)->Name("word_layout_1MB/libreoffice/paragraph")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
