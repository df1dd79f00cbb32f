// libFuzzer target for the PDF text reader. The input is a whole file, as it
// might arrive on disk; it is written to a file in memory, named by a path,
// and read with `pdf_text`.
//
// What must hold for every input:
// - the outcome and the text agree: "text" carries valid UTF-8 that holds at
//   least one character other than white space (in the Unicode sense) and
//   ends without a line break (each page's text does, and pages are joined
//   with a blank line between them); "blank" and "failed" carry no text;
// - reading the same file again gives the same outcome and text;
// - nothing reaches GLib's log writer that it would print;
// - no crash, no sanitizer report, no leak.
#include <glib.h>
#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "extract_readers.hpp"

namespace {

using velloma::shim::PdfText;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

GLogWriterOutput refuse_printing(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  for (gsize k = 0; k < count; ++k) {
    if (std::strcmp(fields[k].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[k].value);
  }
  require(g_log_writer_default_would_drop(level, domain));
  return G_LOG_WRITER_HANDLED;
}

// Whether valid UTF-8 text holds a character that is not white space.
bool has_ink(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (!u_isUWhiteSpace(c)) return true;
  }
  return false;
}

int file_descriptor = -1;
std::string file_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_writer_func(refuse_printing, nullptr, nullptr);
  file_descriptor = ::memfd_create("pdf", 0);
  require(file_descriptor >= 0);
  file_path = "/proc/self/fd/" + std::to_string(file_descriptor);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require(::ftruncate(file_descriptor, 0) == 0);
  require(::pwrite(file_descriptor, data, size, 0) == static_cast<ssize_t>(size));
  const PdfText first = velloma::shim::pdf_text(file_path.c_str());
  if (first.outcome == PdfText::Outcome::text) {
    require(velloma::utf8::valid(first.text) && has_ink(first.text));
    require(first.text.back() != '\n' && first.text.back() != '\r');
  } else {
    require(first.text.empty());
  }
  const PdfText again = velloma::shim::pdf_text(file_path.c_str());
  require(again.outcome == first.outcome && again.text == first.text);
  return 0;
}
