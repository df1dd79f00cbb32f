/* The platform shim's text extraction for import: the text of a PDF document,
 * a Word 97 document or a text file in a legacy encoding, written as UTF-8
 * into a file the core names. No text crosses in memory; the answer is a
 * small code.
 *
 * PDF: poppler; the text of every page that has any, pages joined with a
 * blank line; a document that cannot be opened or is locked by a password
 * fails. Word 97: the OLE2 container through libgsf and our own reader of the
 * document's main text; encrypted documents and documents older than Word 97
 * fail. Legacy text: UTF-16 when the bytes begin with a byte-order mark, else
 * (or when that decoding fails) GB 18030; any invalid sequence fails, nothing
 * is ever replaced.
 *
 * The destination is written atomically (a temporary file beside it, then a
 * rename), so it holds the whole text or does not exist. Nothing is printed:
 * the libraries' own complaints are silenced.
 *
 * Threads: any thread; calls share no files as long as their destinations
 * differ. */
#ifndef VELLOMA_SHIM_VELM_EXTRACT_H
#define VELLOMA_SHIM_VELM_EXTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VELM_EXTRACT_PDF = 1,
  VELM_EXTRACT_WORD97 = 2,
  VELM_EXTRACT_LEGACY_TEXT = 3, /* so is every other kind */
};

enum {
  VELM_EXTRACT_FAILED = 0,  /* reading, decoding or writing failed; a locked PDF */
  VELM_EXTRACT_WRITTEN = 1, /* the text is in the destination file */
  VELM_EXTRACT_NO_TEXT = 2, /* a PDF whose text is only white space */
};

int32_t velm_extract(const char* source, const char* destination, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
