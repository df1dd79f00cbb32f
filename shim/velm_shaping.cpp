// The font handle of the shaping shim and the three C functions over it.
#include "velm_shaping.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "velm_fonts.hpp"
#include "velm_rows.hpp"

namespace {

using velloma::shim::Face;

// The language the layout sets its text in: it picks the Simplified Chinese
// forms of shared punctuation and the Chinese line-break customs. BCP 47 for
// HarfBuzz, ICU's own form for ICU.
constexpr const char* kLanguage = "zh-Hans";
constexpr const char* kIcuLocale = "zh_Hans";
// Long paragraphs are shaped in pieces of about this many units, cut at
// break opportunities, so the shaping buffer stays small.
constexpr std::size_t kShapingPiece = 4096;

struct Destroy {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// A face at a size: what one stretch of a paragraph is set in.
struct Setting {
  const Face* face;
  double size;
};

}  // namespace

// Everything one layout run's font needs to break paragraphs, so that two
// handles never share a mutable object.
struct velm_font {
  const Face* face = nullptr;
  double size = 0;

  std::unique_ptr<hb_buffer_t, Destroy> buffer;
  // One HarfBuzz font per face in use, at the face's own units; sizes are
  // applied when the advances are summed.
  std::vector<std::pair<const Face*, std::unique_ptr<hb_font_t, Destroy>>> hb_fonts;
  std::unique_ptr<icu::BreakIterator> lines;
  std::unique_ptr<icu::BreakIterator> graphemes;
  UText line_text = UTEXT_INITIALIZER;
  UText grapheme_text = UTEXT_INITIALIZER;

  // Reused from paragraph to paragraph; the text buffer is never cleared,
  // only written.
  std::unique_ptr<char16_t[]> text_buffer;
  std::size_t text_capacity = 0;
  std::u16string_view text;
  std::vector<double> x;
  std::vector<std::uint16_t> setting_of;  // per unit, an index into settings
  std::vector<Setting> settings;

  ~velm_font() {
    utext_close(&line_text);
    utext_close(&grapheme_text);
  }

  hb_font_t* hb_font(const Face* of) {
    for (auto& [known, font] : hb_fonts) {
      if (known == of) return font.get();
    }
    hb_font_t* font = hb_font_create(of->face);
    hb_ot_font_set_funcs(font);
    hb_font_make_immutable(font);
    hb_fonts.emplace_back(of, std::unique_ptr<hb_font_t, Destroy>(font));
    return font;
  }

  bool ready() {
    if (lines && graphemes) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale chinese(kIcuLocale);
    lines.reset(icu::BreakIterator::createLineInstance(chinese, status));
    graphemes.reset(icu::BreakIterator::createCharacterInstance(chinese, status));
    if (U_FAILURE(status) || !lines || !graphemes) {
      lines.reset();
      graphemes.reset();
      return false;
    }
    return true;
  }
};

namespace {

// The paragraph in UTF-16, or false when it is not UTF-8 (or too long for
// ICU's 32-bit lengths).
bool to_utf16(const std::uint8_t* utf8, std::size_t len, velm_font& font) {
  if (len > static_cast<std::size_t>(INT32_MAX)) return false;
  if (font.text_capacity < len) {  // never more units than bytes
    font.text_buffer.reset(new char16_t[len]);
    font.text_capacity = len;
  }
  std::int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(font.text_buffer.get()), static_cast<std::int32_t>(font.text_capacity),
                &units, reinterpret_cast<const char*>(utf8), static_cast<std::int32_t>(len), &status);
  if (U_FAILURE(status)) return false;
  font.text = std::u16string_view(font.text_buffer.get(), static_cast<std::size_t>(units));
  return true;
}

// The setting of a run, falling back as a symbolic-trait copy does: the
// face with all the run's traits, else (for a bold run) the bold face, else
// the paragraph's face. Always at the run's size, the bold fallback too: the
// page draws the stretch and sizes its row at the run's size, so a bold
// italic stretch of a size band measured at the paragraph's size would fill
// its rows past the column.
Setting run_setting(const velm_font& font, const velm_word_run& run) {
  auto& library = velloma::shim::fonts();
  const double size = run.size > 0 ? run.size : font.size;
  const Face* face = library.with_traits(*font.face, run.bold != 0, run.italic != 0);
  if (face == nullptr && run.bold != 0) face = library.with_traits(*font.face, true, false);
  if (face == nullptr) face = font.face;
  return Setting{face, size};
}

// Marks each unit with the setting it is shaped in; 0 is the paragraph's.
// Without runs every unit is in the paragraph's, and nothing is marked.
void assign_settings(velm_font& font, const velm_word_run* runs, std::size_t nruns, std::size_t n) {
  font.settings.assign(1, Setting{font.face, font.size});
  font.setting_of.clear();
  if (nruns == 0) return;
  font.setting_of.assign(n, 0);
  for (std::size_t i = 0; i < nruns; ++i) {
    const velm_word_run& run = runs[i];
    if (run.start >= n || run.length == 0) continue;
    const std::size_t end = run.start + std::min<std::uint64_t>(run.length, n - run.start);
    const Setting setting = run_setting(font, run);
    std::size_t index = 0;
    while (index < font.settings.size() &&
           (font.settings[index].face != setting.face || font.settings[index].size != setting.size)) {
      ++index;
    }
    if (index == font.settings.size()) {
      // Past 65,535 distinct settings in one paragraph (only a crafted band
      // list has that many sizes), the last one is shared.
      if (font.settings.size() > UINT16_MAX) {
        index = UINT16_MAX;
      } else {
        font.settings.push_back(setting);
      }
    }
    std::fill(font.setting_of.begin() + static_cast<std::ptrdiff_t>(run.start),
              font.setting_of.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::uint16_t>(index));
  }
}

// Where a piece of [start, end) shaped at once should end.
std::size_t piece_end(velm_font& font, std::size_t start, std::size_t end) {
  if (end - start <= kShapingPiece) return end;
  const auto from = static_cast<std::int32_t>(start + kShapingPiece);
  std::int32_t at = font.lines->following(from);
  if (at == icu::BreakIterator::DONE || static_cast<std::size_t>(at) > start + 2 * kShapingPiece) {
    at = font.graphemes->following(from);
  }
  if (at == icu::BreakIterator::DONE) return end;
  return std::min(static_cast<std::size_t>(at), end);
}

// Adds the advance of every glyph of text[start, end) in `setting` to the
// unit its cluster starts at.
void shape(velm_font& font, const Setting& setting, std::size_t start, std::size_t end) {
  hb_buffer_t* buffer = font.buffer.get();
  hb_font_t* hb = font.hb_font(setting.face);
  const double scale = setting.size / setting.face->units_per_em;
  const auto* text = reinterpret_cast<const std::uint16_t*>(font.text.data());
  const auto n = static_cast<int>(font.text.size());
  while (start < end) {
    const std::size_t stop = piece_end(font, start, end);
    hb_buffer_clear_contents(buffer);
    // The whole paragraph goes in as context, so shaping at the edges of a
    // piece sees its neighbours; clusters come out as offsets into it.
    hb_buffer_add_utf16(buffer, text, n, static_cast<unsigned>(start), static_cast<int>(stop - start));
    hb_buffer_set_language(buffer, hb_language_from_string(kLanguage, -1));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned g = 0; g < count; ++g) font.x[info[g].cluster + 1] += position[g].x_advance * scale;
    start = stop;
  }
}

// x[i] becomes the pen position before unit i.
void measure(velm_font& font) {
  const std::size_t n = font.text.size();
  font.x.assign(n + 1, 0.0);
  const auto& marks = font.setting_of;
  std::size_t start = 0;
  while (start < n) {
    const std::uint16_t setting = marks.empty() ? 0 : marks[start];
    std::size_t end = marks.empty() ? n : start + 1;
    while (end < n && marks[end] == setting) ++end;
    shape(font, font.settings[setting], start, end);
    start = end;
  }
  for (std::size_t i = 1; i <= n; ++i) font.x[i] += font.x[i - 1];
}

bool set_text(velm_font& font) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* units = reinterpret_cast<const UChar*>(font.text.data());
  const auto n = static_cast<std::int64_t>(font.text.size());
  utext_openUChars(&font.line_text, units, n, &status);
  utext_openUChars(&font.grapheme_text, units, n, &status);
  font.lines->setText(&font.line_text, status);
  font.graphemes->setText(&font.grapheme_text, status);
  return U_SUCCESS(status);
}

}  // namespace

extern "C" velm_font* velm_word_font(int bold, double size) {
  if (!std::isfinite(size) || size <= 0) return nullptr;
  const auto family = bold != 0 ? velloma::shim::kBoldFamily : velloma::shim::kRegularFamily;
  const Face* face = velloma::shim::fonts().named(family);
  if (face == nullptr) return nullptr;
  auto font = std::make_unique<velm_font>();
  font->face = face;
  font->size = size;
  font->buffer.reset(hb_buffer_create());
  if (!hb_buffer_allocation_successful(font->buffer.get())) return nullptr;
  return font.release();
}

extern "C" void velm_word_font_release(velm_font* font) { delete font; }

extern "C" size_t velm_word_breaks(const uint8_t* utf8, size_t len, velm_font* font, const velm_word_run* runs,
                                   size_t nruns, size_t* out, double width, double first_indent, size_t cap) {
  if (font == nullptr || (utf8 == nullptr && len > 0) || (runs == nullptr && nruns > 0) || out == nullptr) return 0;
  if (!to_utf16(utf8, len, *font)) return 0;
  const std::size_t n = font->text.size();
  if (n == 0 || cap == 0 || !font->ready() || !set_text(*font)) return 0;

  assign_settings(*font, runs, nruns, n);
  measure(*font);
  const velloma::shim::ShapedParagraph paragraph{font->text, font->x, *font->lines, *font->graphemes};
  const std::size_t count = velloma::shim::fit_rows(paragraph, width, first_indent, out, cap);
  return count > 0 && out[count - 1] == n ? count : 0;
}
