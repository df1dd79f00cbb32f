// `velm_extract`: picks the reader by kind and writes what it read.
#include "velm_extract.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "extract_readers.hpp"
#include "base/files.hpp"
#include "base/temp.hpp"
#include "base/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::shim::PdfText;

// A temporary file beside the destination, flushed, then renamed over it.
bool write_atomically(const fs::path& destination, std::string_view text) {
  auto temp = velloma::temp::File::create(destination.parent_path());
  if (!temp) return false;
  if (!temp->write_all_and_flush(text)) return false;
  temp->close();
  if (std::rename(temp->path().c_str(), destination.c_str()) != 0) return false;
  temp->release();
  return true;
}

std::int32_t extract(const char* source, const char* destination, std::int32_t kind) {
  std::optional<std::string> text;
  if (kind == VELM_EXTRACT_PDF) {
    PdfText pdf = velloma::shim::pdf_text(source);
    if (pdf.outcome == PdfText::Outcome::blank) return VELM_EXTRACT_NO_TEXT;
    if (pdf.outcome == PdfText::Outcome::text) text = std::move(pdf.text);
  } else if (kind == VELM_EXTRACT_WORD97) {
    text = velloma::shim::word97_file_text(source);
  } else {
    auto bytes = velloma::files::read_bytes(source);
    if (bytes) text = velloma::shim::legacy_text(*bytes);
  }
  // Text that cannot be written as UTF-8 is a failed write, never a partly
  // replaced text.
  if (!text || !velloma::utf8::valid(*text)) return VELM_EXTRACT_FAILED;
  return write_atomically(destination, *text) ? VELM_EXTRACT_WRITTEN : VELM_EXTRACT_FAILED;
}

}  // namespace

extern "C" int32_t velm_extract(const char* source, const char* destination, int32_t kind) {
  // C callers cannot take an exception; running out of memory on a huge
  // source is a failed extraction.
  try {
    return extract(source, destination, kind);
  } catch (const std::exception&) {
    return VELM_EXTRACT_FAILED;
  }
}
