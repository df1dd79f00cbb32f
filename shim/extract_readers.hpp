// The three readers behind `velm_extract`, each answering the whole text as
// UTF-8 or nothing. They never print and never answer part of a text.
//
// Threads: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloma::shim {

struct PdfText {
  enum class Outcome { text, blank, failed };
  Outcome outcome = Outcome::failed;
  std::string text;  // with `text`: the pages' texts joined with "\n\n"
};

// A page with no text is left out; a page's text ends without a line break.
PdfText pdf_text(const char* path);

// The main text of a Word 97 document: none for a file that is not one, is
// encrypted or damaged.
std::optional<std::string> word97_file_text(const char* path);

// Bytes that begin with FE FF or FF FE as UTF-16 in that byte order (the mark
// dropped); otherwise, or when that fails, all the bytes as GB 18030.
std::optional<std::string> legacy_text(std::string_view bytes);

}  // namespace velloma::shim
