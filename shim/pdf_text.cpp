#include "pdf_text.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <vector>

namespace velloma::shim::pdf {

namespace {

double points(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// A glyph of the font; the others are Pango's marks for nothing to draw
// (tabs, joiners) and for characters no font has (a box with the code).
bool font_glyph(PangoGlyph glyph) { return glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0; }

bool unknown_glyph(PangoGlyph glyph) { return glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0; }

// Cairo embeds a face whose outlines it changes itself (emboldened or
// slanted) from the drawn outlines, never through its CFF subsetter.
bool synthesized(cairo_scaled_font_t* scaled) {
  cairo_font_face_t* face = cairo_scaled_font_get_font_face(scaled);
  return cairo_font_face_get_type(face) != CAIRO_FONT_TYPE_FT || cairo_ft_font_face_get_synthesize(face) != 0;
}

}  // namespace

LineDrawer::~LineDrawer() {
  for (auto& [font, drawing] : drawings_) {
    if (drawing.scaled != nullptr) cairo_scaled_font_destroy(drawing.scaled);
    g_object_unref(font);
  }
  hb_set_destroy(characters_);
}

LineDrawer::Drawing& LineDrawer::drawing_of(PangoFont* font) {
  auto known = drawings_.find(font);
  if (known != drawings_.end()) return known->second;
  Drawing& drawing = drawings_.emplace(PANGO_FONT(g_object_ref(font)), Drawing{}).first->second;

  if (!PANGO_IS_FC_FONT(font) || !PANGO_IS_CAIRO_FONT(font)) return drawing;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  hb_font_t* shaped = pango_font_get_hb_font(font);
  if (scaled == nullptr || shaped == nullptr || synthesized(scaled)) return drawing;
  hb_face_t* face = hb_font_get_face(shaped);
  if (!has_cff_outlines(face)) return drawing;
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return drawing;
  if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  drawing.copied = true;
  drawing.face = face;
  drawing.file = reinterpret_cast<const char*>(file);
  drawing.index = static_cast<unsigned>(index);
  return drawing;
}

void LineDrawer::draw(PangoLayoutLine* line, double x, double y) {
  const char* text = pango_layout_get_text(line->layout);
  // The runs stand left to right, each as wide as its glyphs' advances.
  for (GSList* each = line->runs; each != nullptr; each = each->next) {
    auto* run = static_cast<PangoGlyphItem*>(each->data);
    PangoFont* font = run->item->analysis.font;
    Drawing* drawing = font != nullptr ? &drawing_of(font) : nullptr;
    if (drawing == nullptr || !drawing->copied || !draw_copied(*drawing, font, text, run, x, y)) {
      cairo_move_to(cr_, x, y);
      pango_cairo_show_glyph_item(cr_, text, run);
    }
    x += points(pango_glyph_string_get_width(run->glyphs));
  }
}

bool LineDrawer::holds_glyphs(Drawing& drawing, PangoFont* font, const PangoGlyphString* glyphs) {
  hb_set_t* wanted = hb_set_create();
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    if (font_glyph(glyphs->glyphs[i].glyph)) hb_set_add(wanted, glyphs->glyphs[i].glyph);
  }
  bool held = drawing.copy != nullptr;
  for (hb_codepoint_t glyph = HB_SET_VALUE_INVALID; held && hb_set_next(wanted, &glyph);) {
    held = drawing.copy->holds(glyph);
  }
  if (!held) {
    auto copy = face_copy(drawing.face, drawing.file, drawing.index, characters_, wanted);
    if (copy) {
      // The copy at the size, slant and options of Pango's own font.
      cairo_matrix_t font_matrix;
      cairo_matrix_t ctm;
      cairo_scaled_font_t* pango_scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
      cairo_scaled_font_get_font_matrix(pango_scaled, &font_matrix);
      cairo_scaled_font_get_ctm(pango_scaled, &ctm);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_scaled_font_get_font_options(pango_scaled, options);
      cairo_scaled_font_t* scaled = cairo_scaled_font_create(copy->face(), &font_matrix, &ctm, options);
      cairo_font_options_destroy(options);
      if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        if (drawing.scaled != nullptr) cairo_scaled_font_destroy(drawing.scaled);
        drawing.scaled = scaled;
        drawing.copy = std::move(copy);
        held = true;
      } else {
        cairo_scaled_font_destroy(scaled);
      }
    }
  }
  hb_set_destroy(wanted);
  // Making a copy may take a while to fail: after a failure Pango draws the
  // rest of this font's runs.
  if (!held) drawing.copied = false;
  return held;
}

bool LineDrawer::draw_copied(Drawing& drawing, PangoFont* font, const char* text, PangoGlyphItem* run, double x,
                             double y) {
  const PangoGlyphString* glyphs = run->glyphs;
  const PangoItem* item = run->item;
  if (!holds_glyphs(drawing, font, glyphs)) return false;

  // The glyphs in the order they stand, grouped by the cluster of text each
  // comes from (Pango gives every glyph its cluster's first byte).
  struct Group {
    int start = 0;
    int glyphs = 0;
  };
  std::vector<cairo_glyph_t> drawn;
  std::vector<Group> groups;
  drawn.reserve(static_cast<std::size_t>(glyphs->num_glyphs));
  double pen = x;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& info = glyphs->glyphs[i];
    const int cluster = glyphs->log_clusters[i];
    if (groups.empty() || groups.back().start != cluster) groups.push_back({cluster, 0});
    if (font_glyph(info.glyph)) {
      drawn.push_back({info.glyph, pen + points(info.geometry.x_offset), y + points(info.geometry.y_offset)});
      ++groups.back().glyphs;
    }
    pen += points(info.geometry.width);
  }
  // Cairo takes the clusters in the order of the text; a right-to-left run
  // stands reversed, and cairo is told to match its glyphs from the end.
  const bool backward = (item->analysis.level & 1) != 0;
  if (backward) std::reverse(groups.begin(), groups.end());
  std::vector<cairo_text_cluster_t> clusters;
  clusters.reserve(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const int end = k + 1 < groups.size() ? groups[k + 1].start : item->length;
    // Clusters that do not cover the run's text exactly, in order, would put
    // the context, and the whole document, in error.
    if ((k == 0 && groups[k].start != 0) || end <= groups[k].start) return false;
    clusters.push_back({end - groups[k].start, groups[k].glyphs});
  }

  if (std::any_of(glyphs->glyphs, glyphs->glyphs + glyphs->num_glyphs,
                  [](const PangoGlyphInfo& info) { return unknown_glyph(info.glyph); })) {
    // Boxes for characters no font has are Pango's own drawing; the text
    // goes with the glyphs below.
    PangoGlyphString* boxes = pango_glyph_string_copy(run->glyphs);
    for (int i = 0; i < boxes->num_glyphs; ++i) {
      if (!unknown_glyph(boxes->glyphs[i].glyph)) boxes->glyphs[i].glyph = PANGO_GLYPH_EMPTY;
    }
    cairo_move_to(cr_, x, y);
    pango_cairo_show_glyph_string(cr_, font, boxes);
    pango_glyph_string_free(boxes);
  }
  if (drawn.empty()) return true;
  cairo_save(cr_);
  cairo_set_scaled_font(cr_, drawing.scaled);
  cairo_show_text_glyphs(cr_, text + item->offset, item->length, drawn.data(), static_cast<int>(drawn.size()),
                         clusters.data(), static_cast<int>(clusters.size()),
                         backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t{});
  cairo_restore(cr_);
  return true;
}

}  // namespace velloma::shim::pdf
