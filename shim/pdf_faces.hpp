// Copies of faces with CFF outlines, for cairo to embed in a PDF.
//
// Cairo embeds a subset of every face it draws with. For a face with CFF
// outlines (Noto Sans CJK among them) its subsetter keeps only the
// subroutines it sees a glyph call, and it reads the glyph's program wrongly
// when the first hint mask follows drawing operators: it takes the drawing
// operators' numbers for hints, skips too many mask bytes and with them the
// call after the mask, and writes the subroutine it missed as an empty one.
// FreeType, and with it every poppler-based reader, then rejects the whole
// glyph and draws nothing ("如" of Noto Sans CJK SC Regular is one).
//
// So such a face is drawn from a copy made by HarfBuzz's subsetter: every
// glyph keeps its index (so Pango's shaping stands), each glyph program is
// written out whole, without subroutines, and without hints, which a PDF
// reader can do without: nothing is left for cairo to misread. A copy holds
// the glyphs that the characters asked for reach, through the face's
// substitutions too, any glyph asked for by index, and, from the first copy
// on, those of the characters of GB 2312 and ASCII, which nearly all Chinese
// text keeps to.
//
// Promised: a copy holds every glyph it was asked for, or there is no copy.
// Copies are made from the face Pango shaped with and kept for the process,
// one per face file, replaced by a larger one when a document needs more, so
// that repeated exports reuse one copy (a copy of both faces of Noto Sans
// CJK SC for GB 2312 takes about 0.4 s to make and 7 MB to keep). A replaced
// copy lives on as long as a drawing or cairo's caches use it.
// Threads: any; the store is guarded by one lock, and a copy is immutable.
#pragma once

#include <cairo.h>
#include <hb.h>

#include <memory>
#include <string>

namespace velloma::shim::pdf {

class FaceCopy {
 public:
  FaceCopy(cairo_font_face_t* face, hb_set_t* glyphs) : face_(face), glyphs_(glyphs) {}
  ~FaceCopy();
  FaceCopy(const FaceCopy&) = delete;
  FaceCopy& operator=(const FaceCopy&) = delete;

  cairo_font_face_t* face() const { return face_; }
  bool holds(hb_codepoint_t glyph) const { return hb_set_has(glyphs_, glyph); }

 private:
  cairo_font_face_t* face_;  // a cairo FreeType face of the copy
  hb_set_t* glyphs_;         // the glyphs it holds
};

// Whether cairo's subsetter would read the face's glyph programs: the face
// has CFF outlines.
bool has_cff_outlines(hb_face_t* face);

// A copy of `face`, the face at `index` of the font file `file`, holding
// what `characters` reach and the glyphs `glyphs`; null when the file cannot
// be identified or no copy can be made.
std::shared_ptr<const FaceCopy> face_copy(hb_face_t* face, const std::string& file, unsigned index,
                                          const hb_set_t* characters, const hb_set_t* glyphs);

}  // namespace velloma::shim::pdf
