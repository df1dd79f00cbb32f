/*
 * Joins the two generated parts with three fixed ones and hands all five to the ZIP writer. The
 * fixed texts let a consumer find its way: content types by part name, then from the package to
 * the document and from the document to its styles.
 */
#include "typeset/docx_package.hpp"

#include <array>

#include "typeset/zip_writer.hpp"

namespace velloma::publish {

// One line each, no XML declaration, no white space between elements.
const std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

const std::string_view kRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Targets resolve from the folder of the source part, so "styles.xml" means "word/styles.xml";
// renaming kStylesPart needs a change here and in kContentTypes.
const std::string_view kDocumentRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="styles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

Result<std::string> docx_package(std::string_view document, std::string_view styles) {
  // Adding a part means raising the count of 5 and covering its content type above.
  const std::array<zip::Entry, 5> entries = {{
      {kContentTypesPart, kContentTypes},
      {kRelationshipsPart, kRelationships},
      {kDocumentPart, document},
      {kStylesPart, styles},
      {kDocumentRelationshipsPart, kDocumentRelationships},
  }};
  return zip::write(entries);
}

}  // namespace velloma::publish
