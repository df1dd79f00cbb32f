// DOCX files made by a real word processor: LibreOffice turns a document of
// our own into a DOCX package, which must import with its headings, emphasis
// and tabs intact.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "consumer_run.hpp"
#include "typeset/docx_reader.hpp"

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Chapter</title></head><body>\n"
    "<h1>第一章 雨夜</h1>\n"
    "<p>她推开窗，听见<b>远处</b>的钟声。</p>\n"
    "<h2>Section <i>two</i></h2>\n"
    "<p>Plain, <i>italic</i>, <b>bold</b> and <b><i>both</i></b>.</p>\n"
    "<h3>Third level</h3>\n"
    "<p>Last line.</p>\n"
    "</body></html>\n";

constexpr std::string_view kMarkdown =
    "# 第一章 雨夜\n"
    "她推开窗，听见**远处**的钟声。\n"
    "## Section *two*\n"
    "Plain, *italic*, **bold** and ***both***.\n"
    "### Third level\n"
    "Last line.";

// A heading style with two tab stops, and a heading paragraph that sets two
// of its own: LibreOffice writes the paragraph's stops (and clears the
// style's) into the paragraph properties. The body line holds a real tab.
constexpr std::string_view kTabStops =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
    "<office:styles>\n"
    "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" style:family=\"paragraph\""
    " style:default-outline-level=\"1\"><style:paragraph-properties><style:tab-stops>"
    "<style:tab-stop style:position=\"1.27cm\"/><style:tab-stop style:position=\"5cm\" style:type=\"right\"/>"
    "</style:tab-stops></style:paragraph-properties></style:style>\n"
    "</office:styles>\n"
    "<office:automatic-styles>\n"
    "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_1\">"
    "<style:paragraph-properties><style:tab-stops><style:tab-stop style:position=\"2cm\"/>"
    "<style:tab-stop style:position=\"8cm\" style:type=\"center\"/></style:tab-stops>"
    "</style:paragraph-properties></style:style>\n"
    "</office:automatic-styles>\n"
    "<office:body><office:text>\n"
    "<text:h text:style-name=\"P1\" text:outline-level=\"1\">第四章 归航</text:h>\n"
    "<text:p>船<text:tab/>靠岸。</text:p>\n"
    "</office:text></office:body>\n"
    "</office:document>\n";

class LibreOfficeDocx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "velloma-docx-consumer-XXXXXX").native();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `source` as `name` and has LibreOffice convert it to DOCX,
  // reading it with `filter` when one is named.
  fs::path converted(std::string_view name, std::string_view source, std::string_view filter = {}) {
    const fs::path source_file = dir_ / name;
    std::ofstream(source_file) << source;
    // A profile of its own, so that no other LibreOffice run holds its lock.
    std::vector<std::string> args = {"soffice", "-env:UserInstallation=file://" + (dir_ / "profile").native(),
                                     "--headless"};
    if (!filter.empty()) args.push_back("--infilter=" + std::string(filter));
    args.insert(args.end(), {"--convert-to", "docx:MS Word 2007 XML", "--outdir", dir_.native(), source_file.native()});
    const fs::path docx = fs::path(source_file).replace_extension(".docx");
    EXPECT_TRUE(test::succeeded(test::run(args, dir_), {docx}));
    return docx;
  }

  fs::path dir_;
};

TEST_F(LibreOfficeDocx, ImportsWithHeadingsAndEmphasis) {
  auto text = import_docx(converted("chapter.html", kPage, "HTML (StarWriter)"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kMarkdown);
}

TEST_F(LibreOfficeDocx, TabStopsAreNoTextAndRealTabsStay) {
  auto text = import_docx(converted("chapter.fodt", kTabStops));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "# 第四章 归航\n船\t靠岸。");
}

}  // namespace
}  // namespace velloma::publish
