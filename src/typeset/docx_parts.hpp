// The names of the parts of a DOCX package, as the Open Packaging Conventions
// place them: the writer makes all five, the reader looks for the document
// and its styles. Names are compared byte for byte.
#pragma once

#include <string_view>

namespace velloma::publish {

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view kRelationshipsPart = "_rels/.rels";
inline constexpr std::string_view kDocumentPart = "word/document.xml";
inline constexpr std::string_view kStylesPart = "word/styles.xml";
inline constexpr std::string_view kDocumentRelationshipsPart = "word/_rels/document.xml.rels";

}  // namespace velloma::publish
