// The package of a DOCX export: the five parts that the Open Packaging
// Conventions ask of a WordprocessingML document, always in this order:
// "[Content_Types].xml", "_rels/.rels", "word/document.xml",
// "word/styles.xml", "word/_rels/document.xml.rels". The first, second and
// fifth are fixed texts, byte for byte the same in every package; only the
// document and style parts come from the export.
//
// Promised: the package is whole or refused (see zip_writer.hpp); the XML it
// is given is not checked.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "typeset/docx_parts.hpp"
#include "base/result.hpp"

namespace velloma::publish {

// The fixed parts, with the identifiers of ECMA-376 in their Transitional
// (first edition) forms.
extern const std::string_view kContentTypes;
extern const std::string_view kRelationships;
extern const std::string_view kDocumentRelationships;

// The package bytes, or the writer's error text.
Result<std::string> docx_package(std::string_view document, std::string_view styles);

}  // namespace velloma::publish
