// Publishing a joined manuscript text as a DOCX package or a PDF document.
// The text is the normalised texts of the exported manuscripts joined in
// export order (line feeds only, no byte-order mark); the title offsets are
// the ascending UTF-16 offsets at which a manuscript typeset with a title
// line begins. Both writers return bytes for the caller to write; neither
// touches the writer's files.
//
// Promised:
// - Every line of the text is one paragraph. A heading's marks are not
//   printed; other Markdown stays visible text, except that the DOCX form
//   turns "*" and "_" emphasis into bold and italic and a thematic break into
//   a ruled empty paragraph.
// - `docx_local` lays the document out like the page preview: page size and
//   margins, font sizes, line heights, gaps, indent and alignment all come
//   from one page style, and the style bands override it where they lie. It
//   writes only characters that XML allows. It fails only when the package
//   cannot be made: past the 4 GiB of plain ZIP, or on a compressor error.
// - `pdf` prints one column on A4 pages: body at 11 pt, headings of levels 1
//   and 2 at 19 and 15 pt bold, titles at 24 pt bold; lines wrap by an
//   estimate of character widths. It fails with "PDF export failed" when the
//   document cannot be drawn or written whole, else with a system error's
//   text; its scratch folder is private (mode 0700) and gone when it returns.
//
// Threads: no shared state; concurrent exports need no lock.
//
// The DOCX side lives in docx_document, docx_package and zip_writer, the PDF
// side in pdf_lines and pdf_export with the drawing in the shim.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "library/typography.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::publish {

inline constexpr std::string_view kPdfFailed = "PDF export failed";

// The DOCX package of the text with its page style, its style bands (offsets
// into the joined text) and its title offsets.
Result<std::string> docx_local(std::string_view text, const word_layout::WordStyle& style,
                               const typography::Styles& styles, const std::vector<std::uint64_t>& titles);

// The bytes of the PDF document of the text.
Result<std::string> pdf(std::string_view text, const std::vector<std::uint64_t>& titles);

// Run text made fit for XML: control characters but tab, line feed and
// carriage return dropped, and the noncharacters U+FFFE and U+FFFF, which XML
// forbids too; then "&", "<", ">" and the double quote escaped.
std::string xml(std::string_view text);

}  // namespace velloma::publish
