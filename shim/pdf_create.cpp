#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdf_pages.hpp"
#include "pdf_text.hpp"
#include "velm_fonts.hpp"
#include "velm_pdf.h"

namespace {

namespace pdf = velloma::shim::pdf;

// Beyond any size the export uses; bounds what a font description can hold.
constexpr double kLargestSize = 1000;

constexpr const char* kRegular = "PingFangSC-Regular";
constexpr const char* kSemibold = "PingFangSC-Semibold";
// Fixed, so that the choice of fallback faces does not follow the locale.
constexpr const char* kLanguage = "zh-cn";

// The length of the UTF-8 sequence at `at` when it encodes a noncharacter
// (else 0): U+FDD0 to U+FDEF, or the last two code points of any plane.
std::size_t noncharacter_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const auto lead = byte(0);
  if (lead == 0xEF && at + 2 < text.size()) {
    if (byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) return 3;
    if (byte(1) == 0xBF && (byte(2) & 0xFE) == 0xBE) return 3;
  }
  // Four bytes: the plane's last code points end in BF BF BE or BF BF BF.
  if (lead >= 0xF0 && lead <= 0xF4 && at + 3 < text.size() && (byte(1) & 0x0F) == 0x0F && byte(2) == 0xBF &&
      (byte(3) & 0xFE) == 0xBE) {
    return 4;
  }
  return 0;
}

// The text as cairo takes it. Cairo refuses the whole line, and with it the
// document, for one noncharacter, and Pango takes a NUL for the end of
// invalid text; none of these has a glyph, so they are left out.
std::string drawable(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\0') {
      ++at;
    } else if (const std::size_t skip = noncharacter_length(text, at); skip > 0) {
      at += skip;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

struct Line {
  std::string text;
  double size = 0;
  bool bold = false;
};

// The lines of the JSON, or false when it is not an array of
// [text, size, bold] with a size a font can take.
bool read_lines(const char* json, std::vector<Line>& lines) {
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return false;
  lines.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_array() || element.size() != 3 || !element[0].is_string() || !element[1].is_number() ||
        !element[2].is_boolean()) {
      return false;
    }
    Line line{drawable(element[0].get<std::string>()), element[1].get<double>(), element[2].get<bool>()};
    if (!(line.size > 0 && line.size <= kLargestSize)) return false;
    lines.push_back(std::move(line));
  }
  return true;
}

// One layout per face and size, kept for the call: the font is resolved once
// and each line only sets its text.
class Layouts {
 public:
  explicit Layouts(cairo_t* cr) {
    map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (map_) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), velloma::shim::fonts().config());
    context_ = map_ ? pango_font_map_create_context(map_) : nullptr;
    if (!context_) return;
    pango_cairo_update_context(cr, context_);
    pango_context_set_language(context_, pango_language_from_string(kLanguage));
    // Glyphs at their exact positions: at 11 pt, whole points would show.
    pango_context_set_round_glyph_positions(context_, FALSE);
  }

  Layouts(const Layouts&) = delete;
  Layouts& operator=(const Layouts&) = delete;

  ~Layouts() {
    for (auto& [key, layout] : cache_) g_object_unref(layout);
    if (context_) g_object_unref(context_);
    if (map_) g_object_unref(map_);
  }

  bool ready() const { return context_ != nullptr; }

  PangoLayout* layout(const char* face, double size) {
    char key[96];
    std::snprintf(key, sizeof key, "%s-%g", face, size);
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;

    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, face);
    // Absolute: device units of the PDF surface are points.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // One line whatever the text holds: line and paragraph separators are
    // drawn, not broken at.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    cache_.emplace(key, layout);
    return layout;
  }

 private:
  PangoFontMap* map_ = nullptr;
  PangoContext* context_ = nullptr;
  std::map<std::string, PangoLayout*> cache_;
};

// Every character of the document.
hb_set_t* characters(const std::vector<Line>& lines) {
  hb_set_t* found = hb_set_create();
  for (const Line& line : lines) {
    const char* end = line.text.data() + line.text.size();
    for (const char* at = line.text.data(); at < end; at = g_utf8_next_char(at)) {
      hb_set_add(found, g_utf8_get_char(at));
    }
  }
  return found;
}

bool draw(cairo_t* cr, const std::vector<Line>& lines) {
  Layouts layouts(cr);
  if (!layouts.ready()) return false;
  pdf::LineDrawer drawer(cr, characters(lines));
  pdf::Baselines baselines;
  std::size_t pages = 0;
  for (const Line& line : lines) {
    const pdf::Placement placed = baselines.next(line.size);
    if (placed.page == pages) {
      // The first page is the surface's own; each later one follows a show.
      if (pages > 0) cairo_show_page(cr);
      ++pages;
    }
    PangoLayout* layout = layouts.layout(line.bold ? kSemibold : kRegular, line.size);
    pango_layout_set_text(layout, line.text.data(), static_cast<int>(line.text.size()));
    drawer.draw(pango_layout_get_line_readonly(layout, 0), pdf::kLeft, pdf::kPageHeight - placed.baseline);
  }
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// Where cairo's output goes. Cairo's own file output loses write errors (a
// full disk still finishes with success), so the file is written here and
// every failure remembered.
struct Sink {
  std::FILE* file = nullptr;
  bool failed = false;
};

cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

extern "C" int velm_pdf_create(const char* path, const char* lines_json) {
  if (!path || !lines_json) return 0;
  std::vector<Line> lines;
  if (!read_lines(lines_json, lines)) return 0;

  Sink sink;
  sink.file = std::fopen(path, "wbe");
  if (!sink.file) return 0;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to, &sink, pdf::kPageWidth, pdf::kPageHeight);
  bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (written) {
    cairo_t* cr = cairo_create(surface);
    written = draw(cr, lines);
    cairo_destroy(cr);
  }
  // Most of the file is written only now, when the surface finishes (fonts,
  // cross-reference table). An empty document still gets its one page here.
  cairo_surface_finish(surface);
  written = written && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  written = written && !sink.failed && std::fflush(sink.file) == 0 && !std::ferror(sink.file);
  written = std::fclose(sink.file) == 0 && written;
  return written ? 1 : 0;
}
