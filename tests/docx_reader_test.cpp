/*
 * Feeds small DOCX packages, built in memory, to the reader and compares the Markdown or the error
 * text exactly. Most tests walk tables: heading names go straight to heading_style, paragraph
 * bodies are wrapped by docx(), and damaged packages come from zip() or from helpers that rewrite
 * single header fields, before docx_markdown reads them. A fixture replaces libxml2's process-wide
 * entity loader to count load attempts and puts the old one back afterwards. The last test goes
 * through import_docx and a real file.
 */
#include "typeset/docx_reader.hpp"

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "zip_builder.hpp"
#include "typeset/zip_reader.hpp"

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;
using testing::docx;
using testing::ZipEntry;
using testing::zip;

// ---- Heading style names ----

struct HeadingCase {
  // Passed to heading_style as it stands, whether it looks like a style's display name or its id.
  std::string_view name;
  // From 1 to 6, or 0 when the name is no heading.
  unsigned level;
};

// The accepted rows show that case, spaces and underscores do not matter and that the number may
// carry a plus sign or a leading zero, so "HEADING 06" gives 6. The refused rows cover a
// full-width letter, a missing number, text after the number, values outside 1 to 6 and a number
// too long for an integer, which must give 0 and not a wrapped value.
const HeadingCase kHeadings[] = {
    {"Heading 1", 1},   {"heading_1", 1},  {"HEADING 06", 6},    {"标题 2", 2},          {"heading +3", 3},
    {"Heading1", 1},    {"heading 2", 2},  {"H e a d i n g 4", 4}, {"ＨEADING 1", 0},    {"Heading 7", 0},
    {"Heading", 0},     {"Title", 0},      {"Heading 1 Char", 0}, {"Heading 0", 0},     {"Heading -1", 0},
    {"Heading +", 0},   {"heading 1a", 0}, {"标题", 0},           {"heading 99999999999999999999", 0},
    {"HEADİNG 1", 0},  // a dotted capital I lowers to two characters, so no "heading" prefix is left
};

TEST(HeadingStyle, NamesAndIdsOfHeadings) {
  // EXPECT keeps the loop going, so one run reports all rows that fail.
  for (const HeadingCase& c : kHeadings) EXPECT_EQ(heading_style(c.name), c.level) << c.name;
}

// ---- Paragraphs, headings and emphasis ----

constexpr std::string_view kHeadingStyles =
    "<w:style w:type=\"paragraph\" w:styleId=\"a1\"><w:name w:val=\"heading 2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:name w:val=\"Chapter\"/>"
    "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Both\"><w:name w:val=\"heading 1\"/>"
    "<w:pPr><w:outlineLvl w:val=\"+2\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Deep\"><w:name w:val=\"Deep\"/>"
    "<w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Long\"><w:name w:val=\"Long\"></w:name></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Stops\"><w:name w:val=\"heading 1\"/>"
    "<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1440\"/><w:tab w:val=\"center\" w:pos=\"4320\"/></w:tabs>"
    "</w:pPr></w:style>";

// One body and the Markdown it must give, compared in full, including line breaks and trailing
// white space.
struct PassCase {
  std::string_view name;
  // Only the inside of the body element; docx() supplies the rest of the package.
  std::string_view body;
  std::string_view expected;
  // Last, with a default, so that only a row without a style part has to name it.
  bool with_styles = true;
};

// The style ids refer to kHeadingStyles. An outline level counts from 0, so the heading level is
// one higher: "Both" is first level 1 by its name, then its outline level of +2 makes it 3 and the
// text gets "### ". "Deep" has 9, beyond the accepted 5, and stays body text. Bold is dropped in
// headings while italic stays. Paragraphs are joined by one line break, so four paragraphs of
// which only the third has text give two breaks, "x" and one more break.
const PassCase kPasses[] = {
    {"plain and bold runs", "<w:p><w:r><w:t xml:space=\"preserve\">Hello </w:t></w:r>"
                            "<w:r><w:rPr><w:b/></w:rPr><w:t>world</w:t></w:r></w:p>",
     "Hello **world**"},
    {"bold italic in body text", "<w:p><w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>x</w:t></w:r></w:p>", "***x***"},
    {"bold italic in a heading",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>x</w:t></w:r></w:p>",
     "# *x*"},
    {"bold alone in a heading",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>",
     "# x"},
    {"italic alone", "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>x</w:t></w:r></w:p>", "*x*"},
    {"switched off by 0, false and off",
     "<w:p><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>a</w:t></w:r>"
     "<w:r><w:rPr><w:b w:val=\"false\"/><w:i w:val=\"off\"/></w:rPr><w:t>b</w:t></w:r>"
     "<w:r><w:rPr><w:b w:val=\"1\"/></w:rPr><w:t>c</w:t></w:r></w:p>",
     "ab**c**"},
    {"a run without text gets no marks", "<w:p><w:r><w:rPr><w:b/></w:rPr></w:r><w:r><w:t>a</w:t></w:r></w:p>", "a"},
    {"emphasis resets with each run",
     "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", "*a*b"},
    {"style id mapped by its name", "<w:p><w:pPr><w:pStyle w:val=\"a1\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>",
     "## T"},
    {"outline level 0 of a style that is no heading by name",
     "<w:p><w:pPr><w:pStyle w:val=\"Chapter\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>", "# T"},
    {"outline level after the name decides",
     "<w:p><w:pPr><w:pStyle w:val=\"Both\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>", "### T"},
    {"outline level beyond 5 maps nothing", "<w:p><w:pPr><w:pStyle w:val=\"Deep\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>",
     "T"},
    {"an unmapped id read as a name", "<w:p><w:pPr><w:pStyle w:val=\"heading 4\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>",
     "#### T"},
    {"a style reference without val leaves the level",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:pStyle/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>", "## T"},
    {"the level resets with each paragraph",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>A</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>",
     "# A\nb"},
    {"an empty bordered paragraph, whatever its style",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:pBdr><w:bottom w:val=\"single\"/></w:pBdr></w:pPr></w:p>", "---"},
    {"a bordered paragraph keeps its text",
     "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\"/></w:pBdr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", "x"},
    {"a bottom element outside a border is no border",
     "<w:p><w:pPr><w:pBdr><w:top/></w:pBdr><w:bottom/></w:pPr></w:p>", ""},
    {"an empty heading paragraph", "<w:p><w:pPr><w:pStyle w:val=\"a1\"/></w:pPr></w:p>", "## "},
    {"deleted text, nested too, and delText",
     "<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:t>b</w:t></w:r><w:del><w:r><w:t>c</w:t></w:r></w:del>"
     "<w:r><w:t>d</w:t></w:r></w:del><w:r><w:delText>e</w:delText></w:r>"
     "<w:ins><w:r><w:t>f</w:t></w:r></w:ins></w:p>",
     "af"},
    {"line breaks and tabs in runs", "<w:p><w:r><w:tab/><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/></w:r></w:p>",
     "\ta\nb\t"},
    {"tab stops are no text, a tab in a run is",
     "<w:p><w:pPr><w:pStyle w:val=\"Stops\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/>"
     "<w:tab w:val=\"right\" w:pos=\"9000\"/></w:tabs></w:pPr>"
     "<w:r><w:t>第四章</w:t></w:r><w:r><w:tab/><w:t>归航</w:t></w:r></w:p>",
     "# 第四章\t归航"},
    {"a tab outside any run is no text", "<w:p><w:tab/><w:r><w:t>a</w:t></w:r><w:tab/></w:p>", "a"},
    {"tab stops of a paragraph inside a run's text box",
     "<w:p><w:r><w:t>a</w:t><w:pict><w:txbxContent><w:p><w:pPr><w:tabs><w:tab w:pos=\"720\"/></w:tabs></w:pPr>"
     "<w:r><w:tab/><w:t>b</w:t></w:r></w:p></w:txbxContent></w:pict></w:r></w:p>",
     "\tb\n\tb"},
    {"empty paragraphs of both forms", "<w:p/><w:p></w:p><w:p><w:r><w:t>x</w:t></w:r></w:p><w:p/>", "\n\nx\n"},
    {"text outside text elements", "<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>1</w:t></w:r>x</w:p>", "1"},
    {"references in text resolved", "<w:p><w:r><w:t>&lt;&amp;&gt;&quot;&apos;&#x4E2D;&#25991;</w:t></w:r></w:p>",
     "<&>\"'中文"},
    {"white space kept as written", "<w:p><w:r><w:t>  a \n b  </w:t></w:r></w:p>", "  a \n b  "},
    {"CDATA and comments ignored", "<w:p><w:r><w:t>a<![CDATA[b]]><!-- c -->d</w:t></w:r></w:p>", "ad"},
    {"a table's paragraphs", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
                             "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
     "a\nb"},
    {"no style part: ids read as names",
     "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>A</w:t></w:r></w:p>"
     "<w:p><w:pPr><w:pStyle w:val=\"a1\"/></w:pPr><w:r><w:t>B</w:t></w:r></w:p>",
     "# A\nB", false},
};

TEST(DocumentPass, ParagraphsHeadingsAndEmphasis) {
  for (const PassCase& c : kPasses) {
    // Without the second argument the package has no style part, and style ids can only be read as
    // heading names.
    const std::string package =
        c.with_styles ? docx(c.body, kHeadingStyles) : docx(c.body);
    auto text = docx_markdown(package);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.expected) << c.name;
  }
}

// The body mixes prefixed and bare elements in one document, so matching must go by the local name
// alone. The package has no style part either, which makes "Heading2" count as a name.
TEST(DocumentPass, AnyPrefixServes) {
  // Namespaces are never resolved: another prefix, or none declared at all.
  const std::string body =
      "<doc><x:body><x:p><x:pPr><x:pStyle x:val=\"Heading2\"/></x:pPr><x:r><x:t>T</x:t></x:r></x:p>"
      "<p><r><rPr><b/></rPr><t>b</t></r></p></x:body></doc>";
  auto text = docx_markdown(zip({{.name = std::string(kDocumentPart), .content = body}}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "## T\n**b**");
}

// ---- Hostile and damaged packages ----

std::string good_document() { return testing::document_xml("<w:p><w:r><w:t>ok</w:t></w:r></w:p>"); }

// Puts the declarations into the internal DTD subset, where the parser meets them before the body
// that refers to them.
std::string with_entities(std::string_view declarations, std::string_view body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE w:document [" + std::string(declarations) +
         "]>\n<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

// Each level repeats the one before it ten times: lol1 stands for 30 characters and lol9 for 3
// billion. The import has to end with an error long before such a text is built.
constexpr std::string_view kLaughs =
    "<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">";

// A package that ends in an end record placed `comment` bytes before its end.
std::string with_trailing(std::size_t comment) {
  // The filler holds no "PK", so a backward search cannot stop at a false signature inside it.
  return zip({{.name = "word/document.xml", .content = good_document()}}, std::string(comment, 'c'));
}

// An end record whose directory offset points at `directory`, which follows
// it, so that the directory's fields run off the end.
std::string directory_after_end(std::string_view directory) {
  // Field by field: signature, two disk numbers, two entry counts of 1, then the directory's size
  // and offset and the comment length.
  std::string out;
  testing::put32(out, 0x06054B50);
  testing::put16(out, 0);
  testing::put16(out, 0);
  testing::put16(out, 1);
  testing::put16(out, 1);
  testing::put32(out, static_cast<std::uint32_t>(directory.size()));
  // The end record itself is 22 bytes long (4 + 4 * 2 + 2 * 4 + 2), so this offset names the first
  // byte behind it.
  testing::put32(out, 22);
  // The record declares no comment although the directory follows it. The case that expects
  // kInvalidFilename shows that the reader still goes on to the directory.
  testing::put16(out, 0);
  return out + std::string(directory);
}

// The first central directory record's local header offset, rewritten.
std::string with_local_offset(std::string package, std::uint32_t offset) {
  // The local header offset is the four-byte field at byte 42 of a directory record. The package
  // must contain such a record, because the position found is used directly.
  const std::size_t record = package.find("PK\x01\x02");
  std::string field;
  testing::put32(field, offset);
  package.replace(record + 42, 4, field);
  return package;
}

// The end record's directory offset, rewritten.
std::string with_directory_offset(std::string package, std::uint32_t offset) {
  // The search runs from the back because the end record comes last; its directory offset starts
  // at byte 16. The rest of the package stays intact, so only this field can cause the failure.
  const std::size_t end = package.rfind("PK\x05\x06");
  std::string field;
  testing::put32(field, offset);
  package.replace(end + 16, 4, field);
  return package;
}

// One package with its expected outcome. Error texts are compared exactly, including those passed
// on from zlib and libxml2.
struct HostileCase {
  std::string_view name;
  // A function rather than a finished string, so a package is built only when the loop reaches its
  // row, not during start-up.
  std::function<std::string()> package;
  std::string_view expected_error;  // empty: imports as "ok"
};

// The rows run roughly in reading order: end record, directory, part lookup, local header, data,
// then XML. The two window rows pin the boundary: a ZIP comment has at most 65,535 bytes, so an
// end record with that much behind it is found and one byte more puts it out of reach. In the
// UTF-8 row the bad byte follows the 12 characters of "<w:document>", hence index 12.
const HostileCase kHostile[] = {
    {"shorter than 4 bytes", [] { return std::string("PK\x05", 3); }, kInvalidContainer},
    {"no end record at all", [] { return std::string(100, 'x'); }, kInvalidContainer},
    {"end record just inside the search window", [] { return with_trailing(65'535); }, ""},
    {"end record just outside the search window", [] { return with_trailing(65'536); }, kInvalidContainer},
    {"end record cut short", [] { return std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0", 16); }, kInvalidZip},
    {"directory offset past the end",
     [] { return with_directory_offset(zip({{.name = "word/document.xml", .content = good_document()}}), 0xFFFFFFFF); },
     kInvalidDirectory},
    {"directory record without its signature",
     [] {
       // The third signature byte becomes 9 while the end record still points here, so the reader
       // arrives at the right place and must reject what it finds.
       std::string package = zip({{.name = "word/document.xml", .content = good_document()}});
       package[package.find("PK\x01\x02") + 2] = 9;
       return package;
     },
     kInvalidDirectory},
    {"directory record cut before its lengths", [] { return directory_after_end(std::string("PK\x01\x02", 4) + "0123456789"); },
     kInvalidZip},
    {"directory record whose name runs off the end",
     [] {
       // The name length sits at byte 28, after the signature and 24 zero bytes. With 16 more
       // zeros the fixed 46 bytes are complete, but the name claims 200 bytes and only the five of
       // "word/" follow.
       std::string record("PK\x01\x02", 4);
       record += std::string(24, '\0');
       testing::put16(record, 200);
       record += std::string(16, '\0');
       return directory_after_end(record + "word/");
     },
     kInvalidFilename},
    {"main document missing", [] { return zip({{.name = "word/other.xml", .content = good_document()}}); },
     kMissingDocument},
    {"main document under another case", [] { return zip({{.name = "Word/Document.xml", .content = good_document()}}); },
     kMissingDocument},
    {"size one byte more than recorded",
     [] {
       // The content inflates without error and its CRC is left alone, so only the comparison with
       // the recorded size can refuse it.
       return zip({{.name = "word/document.xml",
                    .content = good_document(),
                    .recorded_size = static_cast<std::uint32_t>(good_document().size() - 1)}});
     },
     kChecksumMismatch},
    {"size one byte less than recorded",
     [] {
       // The opposite direction: the data ends one byte before the recorded size is reached, which
       // a check for excess output alone would miss.
       return zip({{.name = "word/document.xml",
                    .content = good_document(),
                    .recorded_size = static_cast<std::uint32_t>(good_document().size() + 1)}});
     },
     kChecksumMismatch},
    {"stored size that does not match",
     [] {
       // Method 0 stores the bytes as they are, so no inflating step is there to notice the
       // difference in length.
       return zip({{.name = "word/document.xml",
                    .content = good_document(),
                    .method = 0,
                    .recorded_size = static_cast<std::uint32_t>(good_document().size() + 1)}});
     },
     kChecksumMismatch},
    {"CRC that does not match",
     [] { return zip({{.name = "word/document.xml", .content = good_document(), .recorded_crc = 0x12345678}}); },
     kChecksumMismatch},
    {"stored part with the right CRC", [] { return zip({{.name = "word/document.xml", .content = good_document(), .method = 0}}); },
     ""},
    {"unknown compression method", [] { return zip({{.name = "word/document.xml", .content = good_document(), .method = 12}}); },
     kUnsupportedCompression},
    {"local header cut short",
     [] {
       const std::string package = zip({{.name = "word/document.xml", .content = good_document()}});
       // Only 20 bytes remain from this offset, all inside the 22-byte end record, while a local
       // header needs 30.
       return with_local_offset(package, static_cast<std::uint32_t>(package.size() - 20));
     },
     kInvalidZip},
    {"local header past the end",
     [] { return with_local_offset(zip({{.name = "word/document.xml", .content = good_document()}}), 0xFFFFFFF0); },
     kInvalidZip},
    {"data running past the end",
     [] {
       // The largest value the field can hold, far beyond the end of this small package. The range
       // must be checked before any data is read.
       return zip({{.name = "word/document.xml", .content = good_document(), .recorded_compressed_size = 0xFFFFFFFF}});
     },
     kTruncated},
    {"declared larger than 192 MiB",
     [] {
       // The real content is tiny, so the refusal has to come from the declared size, before
       // anything is inflated. One byte above kMaxPartSize is the smallest size refused.
       return zip({{.name = "word/document.xml", .content = good_document(), .recorded_size = kMaxPartSize + 1}});
     },
     kSectionTooLarge},
    {"damaged deflate stream",
     [] {
       // In a first byte of 0xFF the lowest bit marks the last block and the next two bits give
       // block type 3, which deflate reserves. The expected text is zlib's own message.
       testing::Deflated data{std::string("\xff\xff\xff\xff", 4), 0};
       return zip({{.name = "word/document.xml", .recorded_size = 10, .data = data}});
     },
     "invalid block type"},
    {"part that is not UTF-8",
     [] { return zip({{.name = "word/document.xml", .content = "<w:document>\xff</w:document>"}}); },
     "invalid utf-8 sequence of 1 bytes from index 12"},
    {"damaged style part beside a sound document",
     [] {
       // The main document alone would import, but a style part that is present must also parse.
       // Only a missing style part is tolerated.
       return zip({{.name = "word/document.xml", .content = good_document()},
                   {.name = "word/styles.xml", .content = "<w:styles><w:style></w:styles>"}});
     },
     "Opening and ending tag mismatch: style line 1 and styles"},
    {"style part with a wrong CRC beside a sound document",
     [] {
       // The XML of this style part is well formed, so the refusal comes from its checksum alone.
       return zip({{.name = "word/document.xml", .content = good_document()},
                   {.name = "word/styles.xml", .content = testing::styles_xml(""), .recorded_crc = 1}});
     },
     kChecksumMismatch},
    {"mismatched end tag in the document",
     [] { return zip({{.name = "word/document.xml", .content = "<w:document><w:p></w:r></w:document>"}}); },
     "Opening and ending tag mismatch: p line 1 and r"},
    {"a byte-order mark before the declaration",
     [] { return zip({{.name = "word/document.xml", .content = "\xef\xbb\xbf" + good_document()}}); }, ""},
    {"a declaration naming another encoding",
     [] {
       // Only the declaration changes; the bytes remain UTF-8. The text must still import, so the
       // declared encoding may not steer the decoding.
       std::string document = good_document();
       // The 5 is the length of "UTF-8". The document must contain that text, since replace throws
       // when find has no position to give it.
       document.replace(document.find("UTF-8"), 5, "UTF-16");
       return zip({{.name = "word/document.xml", .content = document}});
     },
     ""},
    {"billion laughs in text",
     [] {
       // The reference stands inside a text element, where its expansion would become part of the
       // output.
       return zip({{.name = "word/document.xml",
                    .content = with_entities(kLaughs, "<w:p><w:r><w:t>&lol9;</w:t></w:r></w:p>")}});
     },
     "Detected an entity reference loop"},
    {"a declared entity in text",
     [] {
       // Inside text only the predefined entities and numeric references resolve. One that the
       // document declares itself is reported as undefined, even when it is short and harmless in
       // size.
       return zip({{.name = "word/document.xml",
                    .content = with_entities("<!ENTITY name \"Lin\">", "<w:p><w:r><w:t>&name;</w:t></w:r></w:p>")}});
     },
     "Entity 'name' not defined"},
    {"a declared entity outside text",
     [] {
       // The same entity between a paragraph's start and its first run is no text, so it is
       // neither an error nor part of the result: "ok" remains, without "Lin".
       return zip({{.name = "word/document.xml",
                    .content = with_entities("<!ENTITY name \"Lin\">",
                                             "<w:p>&name;<w:r><w:t>ok</w:t></w:r></w:p>")}});
     },
     ""},
    {"billion laughs in an attribute",
     [] {
       // References can also stand in attribute values, so the limit on expansion has to hold
       // there as well as in text.
       return zip({{.name = "word/document.xml",
                    .content = with_entities(kLaughs, "<w:p><w:pPr><w:pStyle w:val=\"&lol9;\"/></w:pPr></w:p>")}});
     },
     "Detected an entity reference loop"},
};

// Checks standard error along with the result, because libxml2 prints parse errors there unless
// told otherwise.
TEST(ImportDocx, RefusesHostileAndDamagedPackages) {
  for (const HostileCase& c : kHostile) {
    ::testing::internal::CaptureStderr();
    auto text = docx_markdown(c.package());
    // The capture has to end before the ASSERT lines below. They may leave the function, and
    // GoogleTest allows only one open capture of standard error at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name << ": nothing is printed";
    if (c.expected_error.empty()) {
      ASSERT_TRUE(text) << c.name << ": " << text.error();
      EXPECT_EQ(*text, "ok") << c.name;
    } else {
      // A package that imports although it should fail shows its text in the message.
      ASSERT_FALSE(text) << c.name << " imported: " << *text;
      EXPECT_EQ(text.error(), c.expected_error) << c.name;
    }
  }
}

// ---- Nothing is fetched ----

class ExternalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a modifiable string and
    // not the path itself.
    std::string name = (fs::temp_directory_path() / "velloma-docx-XXXXXX").native();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    // Both files really exist, so an attempted load would succeed and could not pass unnoticed as
    // a missing file.
    std::ofstream(dir_ / "secret.txt") << "SECRET";
    std::ofstream(dir_ / "subset.dtd") << "<!ENTITY inner \"SECRET\">";
    // Static members outlive the fixture object, so the count starts again for each test.
    g_loads = 0;
    // The old loader must be saved before the new one is installed. In the other order g_saved
    // would hold counting_loader, which would then call itself without end.
    g_saved = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(&counting_loader);
  }
  void TearDown() override {
    // The loader is put back before the files go, so later tests in this process do not run with
    // the counting one.
    xmlSetExternalEntityLoader(g_saved);
    // With an error code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Counts the request and passes it on to the loader that was there before, so a fetch would
  // behave as usual and its content could reach the text.
  static xmlParserInputPtr counting_loader(const char* url, const char* id, xmlParserCtxtPtr context) {
    ++g_loads;
    return g_saved(url, id, context);
  }

  // The loader is process-wide and takes no context.
  inline static int g_loads = 0;
  // Set in SetUp before counting_loader can be called, and used again by TearDown.
  inline static xmlExternalEntityLoader g_saved = nullptr;
  fs::path dir_;
};

// Tries two ways to name an outside file: an external entity used in text, and an external DTD
// subset.
TEST_F(ExternalFiles, AreNeverLoaded) {
  const std::string url = "file://" + (dir_ / "secret.txt").native();
  auto entity = docx_markdown(zip({{.name = "word/document.xml",
                                    .content = with_entities("<!ENTITY xxe SYSTEM \"" + url + "\">",
                                                             "<w:p><w:r><w:t>&xxe;</w:t></w:r></w:p>")}}));
  ASSERT_FALSE(entity) << *entity;
  // The same message as for an internal entity: the declaration does not make the name usable in
  // text, so its address is never followed.
  EXPECT_EQ(entity.error(), "Entity 'xxe' not defined");

  // The document below never refers to the entity this file declares, so its text would be the
  // same if the file were read. Only the load count can tell.
  const std::string subset = "file://" + (dir_ / "subset.dtd").native();
  const std::string document =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE w:document SYSTEM \"" + subset +
      "\">\n<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>ok</w:t></w:r></w:p></w:body></w:document>";
  auto external_subset = docx_markdown(zip({{.name = "word/document.xml", .content = document}}));
  ASSERT_TRUE(external_subset) << external_subset.error();
  EXPECT_EQ(*external_subset, "ok");
  // Checked last, so the count covers both imports.
  EXPECT_EQ(g_loads, 0);
}

// ---- From a file ----

TEST(ImportDocx, ReadsTheFileOrSaysWhyNot) {
  std::string name = (fs::temp_directory_path() / "velloma-docx-XXXXXX").native();
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  const fs::path dir = name;
  // Binary mode keeps the ZIP bytes unchanged. The stream is a temporary that closes at the end of
  // this statement, so the file is complete before import_docx opens it.
  std::ofstream(dir / "book.docx", std::ios::binary)
      << docx("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>第一章</w:t></w:r></w:p>");
  auto text = import_docx(dir / "book.docx");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "# 第一章");
  auto missing = import_docx(dir / "missing.docx");
  ASSERT_FALSE(missing);
  // The system's message for a missing file, with its error number: ENOENT is 2.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velloma::publish
