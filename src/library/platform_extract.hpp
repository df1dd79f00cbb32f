// Text extraction for import: the core's side of `velm_extract`. The shim
// writes the text of a PDF document, a Word 97 document or a text file in a
// legacy encoding as UTF-8 into "body.txt" inside a private temporary folder
// (".tmp" and six random characters in the system's temporary directory);
// this module reads it back whole and removes the folder, whatever happened.
//
// An answer is the complete text or exactly one error text: "PDF_NO_TEXT" for
// a PDF with nothing but white space, "IMPORT_ENCODING" for any source the
// shim cannot read or decode (a locked PDF, an encrypted or pre-Word 97
// document, bytes that are neither UTF-16 with a byte-order mark nor
// GB 18030), "INVALID_PATH" or the NUL text for a path the shim cannot take,
// and the system's text when the temporary folder cannot be made or the text
// cannot be read back.
//
// Threads: any thread; every call has a folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::platform {

inline constexpr std::string_view kPdfNoText = "PDF_NO_TEXT";
inline constexpr std::string_view kImportEncoding = "IMPORT_ENCODING";

// The kinds of source; the shim reads every other value as legacy text.
enum class SourceKind : std::int32_t { pdf = 1, word97 = 2, legacy_text = 3 };

Result<std::string> extract(const std::filesystem::path& source, SourceKind kind);
// For callers that hold the kind as the number the shim takes.
Result<std::string> extract(const std::filesystem::path& source, std::int32_t kind);

}  // namespace velloma::platform
