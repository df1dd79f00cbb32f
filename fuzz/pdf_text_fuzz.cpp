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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "extract_readers.hpp"
#include "file_input.hpp"
#include "promise.hpp"

namespace {

using velloma::shim::PdfText;

std::optional<velloma::fuzzing::MemoryFile> file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velloma::fuzzing::stop_on_printed_logs();
  file.emplace("pdf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = file->hold(std::string_view(reinterpret_cast<const char*>(data), size));
  const PdfText first = velloma::shim::pdf_text(path);
  if (first.outcome == PdfText::Outcome::text) {
    PROMISE(velloma::utf8::valid(first.text) && !velloma::utf8::trim(first.text).empty());
    PROMISE(first.text.back() != '\n' && first.text.back() != '\r');
  } else {
    PROMISE(first.text.empty());
  }
  const PdfText again = velloma::shim::pdf_text(path);
  PROMISE(again.outcome == first.outcome && again.text == first.text);
  return 0;
}
