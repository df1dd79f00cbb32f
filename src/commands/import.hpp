// Bringing documents written elsewhere into a folder of the library, each as
// a new Markdown manuscript beside the folder's others; the sources are only
// read. Markdown and text files that are UTF-8 are taken byte for byte; text
// in a legacy encoding is converted once the writer agrees; PDF and Word 97
// documents go through the platform's text extraction, DOCX documents
// through the DOCX reader.
//
// An import is all or nothing up to the first creation: every source is read
// and converted, and every confirmation box answered, before the library is
// touched, so an unreadable or unsupported source creates nothing. The
// creations then run under one hold of the library lock together with the
// snapshot of the reply; a creation that fails keeps the manuscripts made
// before it.
//
// Threads: a blocking thread. Dialogs are shown with no lock of the command
// state held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/change_result.hpp"
#include "commands/export.hpp"
#include "interface/ipc.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::ipc {

inline constexpr std::string_view kImportFormat = "IMPORT_FORMAT";
inline constexpr std::string_view kNotLocal = "URL is not a valid path";
inline constexpr std::string_view kImportTitleEn = "Import manuscripts";
inline constexpr std::string_view kImportTitleZh = "导入文稿";
inline constexpr std::string_view kImportFilter = "Manuscript";
inline constexpr std::string_view kConvertTitle = "Velloma";
inline constexpr std::string_view kConvertEn = "Convert the detected legacy text encoding to UTF-8 and import a copy?";
inline constexpr std::string_view kConvertZh = "检测到非 UTF-8 文本。转换编码并导入副本？";
// The stem of a source whose own stem is not UTF-8.
inline constexpr std::string_view kFallbackStem = "Manuscript";

// One entry chosen in a native dialog as a local absolute path: an absolute
// path unchanged, a "file://" URL of this machine decoded; anything else
// fails with "URL is not a valid path".
Result<std::filesystem::path> local(const std::filesystem::path& entry);
// Every entry in order, or the failure of the first that is not local.
Result<std::vector<std::filesystem::path>> local(const std::vector<std::filesystem::path>& entries);

// The lower-cased extension that chooses a source's conversion: the text after
// the last "." of the file name, none for a name whose only "." leads it or
// whose extension is not UTF-8.
std::string import_extension(const std::filesystem::path& source);
// The file name the new manuscript asks for: the source's stem made a safe
// title, with ".md".
std::string import_name(const std::filesystem::path& source);

// Imports `paths` in order into the folder `dir`. None when nothing was
// imported (no paths, or every legacy text declined); else the tree and the
// last manuscript created.
Result<std::optional<ChangeResult>> import_paths(Reredi& state, Shell& shell, const library::Item& dir,
                                                 const std::vector<std::filesystem::path>& paths, bool en);

// The file chooser for `format`, then `import_paths`; none when cancelled.
Result<std::optional<ChangeResult>> import_files(Reredi& state, Shell& shell, const library::Item& dir,
                                                 Format format, bool en);

}  // namespace velloma::ipc
