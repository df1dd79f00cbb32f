// Exporting a manuscript, a folder or a whole root as one file: Markdown,
// plain text, DOCX or PDF. The manuscripts are joined in the library's order,
// the writer picks the destination, and the file is written with the same
// safe writes that guard manuscripts: created only where nothing exists, or
// replaced against the digest it had when the export looked at it. An export
// never writes over one of the manuscripts it exports.
//
// Threads: a blocking thread. The library lock is held twice, briefly (the
// manuscripts under the item; the root's typesetting), never during the
// dialog, the reading or the writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interface/ipc.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::ipc {

inline constexpr std::string_view kEmptyFolder = "EMPTY_FOLDER";
inline constexpr std::string_view kExportSource = "EXPORT_SOURCE";

enum class Format { md, txt, doc, pdf };

// The texts the page sends, in index order.
inline constexpr std::string_view kFormatNames[] = {"md", "txt", "doc", "pdf"};
Format format_named(std::string_view name);
// The extensions of a format, the export's first.
std::vector<std::string> extensions(Format format);

// The save dialog of an export: none when the writer cancelled.
Result<std::optional<std::filesystem::path>> export_destination(Shell& shell, std::string_view name,
                                                                std::string_view extension, bool en);

// True when the file was written, false when the writer cancelled.
Result<bool> export_text(Reredi& state, Shell& shell, const library::Item& at, Format format, bool en,
                         const std::optional<word_layout::WordStyle>& layout);

}  // namespace velloma::ipc
