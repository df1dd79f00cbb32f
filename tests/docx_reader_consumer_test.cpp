// DOCX files made by a real word processor: LibreOffice turns a page of our
// own text into a DOCX package, which must import with its headings and
// emphasis intact.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST(LibreOfficeDocx, ImportsWithHeadingsAndEmphasis) {
  std::string name = (fs::temp_directory_path() / "velloma-docx-consumer-XXXXXX").native();
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  const fs::path dir = name;
  std::ofstream(dir / "chapter.html") << kPage;
  // A profile of its own, so that no other LibreOffice run holds its lock.
  const std::string command = "cd '" + dir.native() + "' && soffice '-env:UserInstallation=file://" +
                              (dir / "profile").native() +
                              "' --headless --infilter='HTML (StarWriter)' --convert-to 'docx:MS Word 2007 XML' "
                              "chapter.html >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "LibreOffice is needed (scripts/setup installs it)";

  auto text = import_docx(dir / "chapter.docx");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kMarkdown);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velloma::publish
