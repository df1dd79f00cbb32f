// Drawing the lines of a PDF export, run by run, with their text.
//
// Pango lays a line out and picks, character by character, the installed
// font that has it: the line's own face first, then the others in
// fontconfig's order for it (a colour emoji font, DejaVu, ...). Each run of
// one font is drawn as Pango draws it, with one exception: a run of a face
// with CFF outlines is drawn from a copy of that face (pdf_faces.hpp), so
// that cairo embeds glyphs that readers can draw. Either way the run's text
// goes along, so the PDF's text layer gives back what was drawn.
//
// Threads: a `LineDrawer` belongs to one drawing on one cairo context.
#pragma once

#include <cairo.h>
#include <hb.h>
#include <pango/pango.h>

#include <map>
#include <memory>
#include <string>

#include "pdf_faces.hpp"

namespace velloma::shim::pdf {

class LineDrawer {
 public:
  // `characters`: every character of the document (taken), so that one copy
  // of a face serves all its lines.
  LineDrawer(cairo_t* cr, hb_set_t* characters) : cr_(cr), characters_(characters) {}
  ~LineDrawer();
  LineDrawer(const LineDrawer&) = delete;
  LineDrawer& operator=(const LineDrawer&) = delete;

  // Draws `line` with the left end of its baseline at (x, y), in the
  // context's coordinates.
  void draw(PangoLayoutLine* line, double x, double y);

 private:
  // How the runs of one Pango font are drawn: from a copy with this scaled
  // font, or, when `copied` is false, by Pango.
  struct Drawing {
    bool copied = false;
    hb_face_t* face = nullptr;  // Pango's, which the copy is made from
    std::string file;
    unsigned index = 0;
    std::shared_ptr<const FaceCopy> copy;
    cairo_scaled_font_t* scaled = nullptr;
  };

  Drawing& drawing_of(PangoFont* font);
  // Whether the drawing's copy holds the glyphs, after growing it if needed.
  bool holds_glyphs(Drawing& drawing, PangoFont* font, const PangoGlyphString* glyphs);
  bool draw_copied(Drawing& drawing, PangoFont* font, const char* text, PangoGlyphItem* run, double x, double y);

  cairo_t* cr_;
  hb_set_t* characters_;
  std::map<PangoFont*, Drawing> drawings_;  // each font referenced
};

}  // namespace velloma::shim::pdf
