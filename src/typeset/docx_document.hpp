// The two XML parts that a DOCX export generates: the main document part,
// one paragraph per line of the text, and the style part, the paragraph
// styles "Normal", "Heading1" to "Heading6" and, when the export has titles,
// "Title". `publish::docx_local` (publish.hpp) wraps them into the package.
//
// Every length comes from the geometry of the page style (twips of its
// pixels, font sizes in half-points) except the page style's own leading,
// width and alignment, which the override form takes unchanged. A paragraph
// that a style band touches, its line feed included, is written in the
// override form with every paragraph property spelled out; any other takes
// the prefix of its level, formatted once per export.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/typography.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::publish {

// "word/document.xml".
std::string document_part(std::string_view text, const word_layout::WordStyle& style,
                          const typography::Styles& styles, const std::vector<std::uint64_t>& titles);

// "word/styles.xml"; the Title style only when `titled`.
std::string style_part(const word_layout::WordStyle& style, bool titled);

}  // namespace velloma::publish
