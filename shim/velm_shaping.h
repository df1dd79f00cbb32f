/* The platform shim for text shaping and line breaks: fonts for the page
 * layout and the row ends of one paragraph at a column width.
 *
 * Every position is a UTF-16 code-unit offset into the paragraph's text, the
 * unit the page counts in; the text itself crosses as UTF-8. Sizes and widths
 * are points, and a layout pixel is passed as one point.
 *
 * On Linux: fontconfig finds the faces through the project's fontconfig file
 * (see velm_fonts.hpp), HarfBuzz shapes the paragraph over UTF-16, ICU's line
 * break iterator gives the break opportunities and its character iterator the
 * grapheme boundaries. Rows are filled greedily; white space at the end of a
 * row hangs past the column and stays in the row; a row where not even one
 * grapheme fits takes exactly one. The text is never changed: no hyphen is
 * added.
 *
 * Threads: faces are loaded once per process and shared read-only. A font
 * handle carries its own shaping buffers and break iterators, so it belongs
 * to one layout run and may be used by one thread at a time; different
 * handles may be used on different threads at once. */
#ifndef VELLOMA_SHIM_VELM_SHAPING_H
#define VELLOMA_SHIM_VELM_SHAPING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A stretch of a paragraph whose font differs from the paragraph's font. */
typedef struct velm_word_run {
  uint64_t start;  /* first UTF-16 unit, from the start of the paragraph */
  uint64_t length; /* in UTF-16 units */
  uint8_t bold;    /* 0 or 1 */
  uint8_t italic;  /* 0 or 1 */
  double size;     /* points; 0 keeps the paragraph font's size */
} velm_word_run;

typedef struct velm_font velm_font;

/* The layout's face, "PingFangSC-Semibold" when bold is non-zero, otherwise
 * "PingFangSC-Regular", at the size in points; where no such face is
 * installed, fontconfig's best match for the name. Owned by the caller; null
 * when no face can be loaded or the size is not a positive number. */
velm_font* velm_word_font(int bold, double size);

/* Frees a font from velm_word_font; null is ignored. */
void velm_word_font_release(velm_font* font);

/* Breaks the paragraph utf8[0..len) (not NUL-terminated) into rows of at most
 * width points, the first row first_indent points narrower, and writes the
 * UTF-16 offset at which each row ends to out, at most cap of them. Returns
 * the number of rows when they cover the whole text (the last end is then the
 * text's UTF-16 length), otherwise 0: for an empty text, bytes that are not
 * UTF-8, a null font, or when cap is reached first. A run past the end of the
 * text is cut at the end; later runs override earlier ones. */
size_t velm_word_breaks(const uint8_t* utf8, size_t len, velm_font* font, const velm_word_run* runs, size_t nruns,
                        size_t* out, double width, double first_indent, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
