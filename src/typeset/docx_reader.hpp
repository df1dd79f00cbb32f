// Reading a Word (DOCX) file as the Markdown-flavoured text of a new
// manuscript: one line per Word paragraph, "#" marks for headings (by style
// name, style id or outline level), "**" and "*" around bold and italic runs,
// "---" for an empty paragraph with a bottom border, and nothing of deleted
// (tracked) text. Only "word/document.xml" and "word/styles.xml" are read,
// each in one pass of the pull reader; the package is read whole into memory
// and each part is bounded as the ZIP reader promises.
//
// Every failure is one text: the system's for an unreadable file, the ZIP
// reader's for a damaged package, "Missing Word document" when the main part
// is absent, the XML reader's for a malformed or hostile part. A damaged
// style part fails the import even when the document part is sound.
//
// Threads: no shared state; imports may run at the same time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "typeset/docx_parts.hpp"
#include "base/result.hpp"

namespace velloma::publish {

inline constexpr std::string_view kMissingDocument = "Missing Word document";
// An entity the document declares for itself; only the five predefined ones
// and numeric character references are resolved.
inline constexpr std::string_view kUndefinedEntityPrefix = "Entity '";
inline constexpr std::string_view kUndefinedEntitySuffix = "' not defined";

// The heading level (1 to 6) that a style name or id stands for: "Heading 1",
// "heading_2", "标题 3", "HEADING 06"; 0 when it names no heading.
unsigned heading_style(std::string_view name);

// The Markdown text of a DOCX package held in memory.
Result<std::string> docx_markdown(std::string_view package);

// Reads the file whole and answers `docx_markdown` of its bytes.
Result<std::string> import_docx(const std::filesystem::path& path);

}  // namespace velloma::publish
