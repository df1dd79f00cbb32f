/* PDF drawing for the export: the core decides what each line says, at which
 * size and in which face; the shim draws the lines onto A4 pages and writes
 * the file.
 *
 * Geometry, in PDF points from the bottom left of an A4 page (595.28 by
 * 841.89): every line starts at x = 52; the first baseline of a page is at
 * y = 785; each line moves the baseline down by 1.55 times its size; a line
 * whose advance plus the bottom margin of 52 exceeds the current baseline
 * starts a new page; a line larger than the line before it on the same page
 * first moves down by the difference of their advances, so that it clears
 * that line (pdf_pages.hpp). Lines are drawn whole on one baseline, never
 * wrapped or clipped. Faces: "PingFangSC-Semibold" for bold lines,
 * "PingFangSC-Regular" otherwise, as the project's fontconfig file maps them
 * (velm_fonts.hpp); a character the face lacks is drawn from another
 * installed font that has it, in fontconfig's order (pdf_text.hpp). The page
 * layout does not borrow so: it measures with the face alone.
 *
 * Threads: any; each call owns its surface, font map and layouts, and shares
 * only the copies of faces made for cairo (pdf_faces.hpp). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* `lines_json` is a JSON array of lines, each [text, size in points, bold].
 * Returns 1 when the whole file was written; 0 when the JSON does not read
 * as such lines, when the file cannot be created, or when drawing or writing
 * failed on the way (the file may then be partial and must not be used). */
int velm_pdf_create(const char* path, const char* lines_json);

#ifdef __cplusplus
}
#endif
