// Our DOCX files read by the programs a writer opens them with: unzip and
// LibreOffice (headless, with a private profile), whose own PDF of them
// poppler's tools read. Every program runs with the fontconfig file that the
// export itself reads. The PDF export's own consumers are in
// pdf_export_consumer_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "consumer_run.hpp"
#include "typeset/publish.hpp"
#include "test_support.hpp"

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;
using typography::Key;
using typography::Styles;

using test::contents;
using test::Ran;
using test::run;
using test::succeeded;
using test::write;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "publish-consumer-XXXXXX").native();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Converts every file with LibreOffice in one run; returns the converted
  // files in the same order.
  std::vector<fs::path> convert(const std::vector<fs::path>& files, const std::string& filter,
                                const std::string& extension) {
    const fs::path out = dir_ / ("converted-" + extension);
    std::vector<std::string> args = {"soffice", "-env:UserInstallation=file://" + (dir_ / "profile").native(),
                                     "--headless", "--norestore", "--convert-to", filter,
                                     "--outdir", out.native()};
    for (const auto& f : files) args.push_back(f.native());
    std::vector<fs::path> converted;
    for (const auto& f : files) converted.push_back(out / f.filename().replace_extension(extension));
    EXPECT_TRUE(succeeded(run(args, dir_), converted));
    return converted;
  }

  fs::path dir_;
};

Styles banded() {
  Styles styles;
  // Over the first two characters of the body line, which starts at 16.
  styles.lists[Key::size] = {{16, 18, 28}};
  styles.lists[Key::align] = {{16, 20, 1}};
  return styles;
}

struct DocxFixture {
  std::string name;
  std::string text;
  std::vector<std::uint64_t> titles;
  Styles styles;
  std::string visible;  // what a reader shows, one line per paragraph
};

const std::vector<DocxFixture>& fixtures() {
  static const std::vector<DocxFixture> all = {
      {"book",
       "# 第一卷\n## 第一章 开始\n正文**粗体**与*斜体*，A & B <c> \"q\".\n---\n```\n*code* stays\n```\n    indented\n最后一行",
       {0},
       banded(),
       "第一卷\n第一章 开始\n正文粗体与斜体，A & B <c> \"q\".\n\n```\n*code* stays\n```\n    indented\n最后一行\n"},
      {"forbidden", "a\x07" "b\xEF\xBF\xBE" "c\xEF\xBF\xBF" "d\n", {}, {}, "abcd\n\n"},
      {"empty", "", {}, {}, "\n"},
  };
  return all;
}

TEST_F(Scratch, UnzipAcceptsThePackageInItsOrder) {
  const auto& f = fixtures()[0];
  auto package = docx_local(f.text, {}, f.styles, f.titles);
  ASSERT_TRUE(package.ok()) << package.error();
  const fs::path file = dir_ / "book.docx";
  write(file, *package);
  EXPECT_TRUE(succeeded(run({"unzip", "-t", file.native()}, dir_)));
  const Ran listed = run({"unzip", "-Z1", file.native()}, dir_);
  EXPECT_TRUE(succeeded(listed));
  EXPECT_EQ(listed.out,
            "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/styles.xml\nword/_rels/document.xml.rels\n");
}

TEST_F(Scratch, LibreOfficeReadsTheVisibleText) {
  std::vector<fs::path> files;
  for (const auto& f : fixtures()) {
    auto package = docx_local(f.text, {}, f.styles, f.titles);
    ASSERT_TRUE(package.ok()) << package.error();
    files.push_back(dir_ / (f.name + ".docx"));
    write(files.back(), *package);
  }
  const auto texts = convert(files, "txt:Text (encoded):UTF8", ".txt");
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string text = contents(texts[i]);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    EXPECT_EQ(text, fixtures()[i].visible) << fixtures()[i].name;
  }
}

// The paragraph style, as LibreOffice names it, of the paragraph holding the
// text: the automatic style's parent when it has one.
std::string paragraph_style(const std::string& fodt, const std::string& text) {
  const std::regex paragraph("<text:[ph] text:style-name=\"([^\"]+)\"[^>]*>(?:<text:span[^>]*>)?" + text);
  std::smatch found;
  if (!std::regex_search(fodt, found, paragraph)) return "not found";
  const std::string name = found[1];
  const std::regex style("<style:style style:name=\"" + name + "\"[^>]*style:parent-style-name=\"([^\"]+)\"");
  std::smatch parent;
  return std::regex_search(fodt, parent, style) ? std::string(parent[1]) : name;
}

std::string style_text_properties(const std::string& fodt, const std::string& style) {
  const std::regex pattern("<style:style style:name=\"" + style +
                           "\"[^>]*>[\\s\\S]*?<style:text-properties([^>]*)>");
  std::smatch found;
  return std::regex_search(fodt, found, pattern) ? std::string(found[1]) : "not found";
}

TEST_F(Scratch, LibreOfficeKeepsTheStylesTheFontsAndThePage) {
  const auto& f = fixtures()[0];
  auto package = docx_local(f.text, {}, f.styles, f.titles);
  ASSERT_TRUE(package.ok()) << package.error();
  const fs::path file = dir_ / "book.docx";
  write(file, *package);

  const std::string fodt = contents(convert({file}, "fodt", ".fodt")[0]);
  EXPECT_EQ(paragraph_style(fodt, "第一卷"), "Title");
  EXPECT_EQ(paragraph_style(fodt, "第一章 开始"), "Heading_20_2");
  EXPECT_EQ(paragraph_style(fodt, "最后一行"), "Standard");
  // Sizes of the default page style: title 53, heading 2 34, body 29
  // half-points.
  EXPECT_NE(style_text_properties(fodt, "Title").find("fo:font-size=\"26.5pt\" fo:font-weight=\"bold\""),
            std::string::npos);
  EXPECT_NE(style_text_properties(fodt, "Heading_20_2").find("fo:font-size=\"17pt\" fo:font-weight=\"bold\""),
            std::string::npos);
  EXPECT_NE(style_text_properties(fodt, "Standard").find("fo:font-size=\"14.5pt\""), std::string::npos);

  const fs::path pdf_file = convert({file}, "pdf", ".pdf")[0];
  const Ran info = run({"pdfinfo", pdf_file.native()}, dir_);
  EXPECT_TRUE(succeeded(info));
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
  const Ran fonts = run({"pdffonts", pdf_file.native()}, dir_);
  EXPECT_TRUE(succeeded(fonts));
  std::istringstream lines(fonts.out);
  std::string line;
  int faces = 0;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;  // the table's heading
    ++faces;
    EXPECT_NE(line.find("NotoSansCJK"), std::string::npos) << line;
  }
  EXPECT_GE(faces, 2) << fonts.out;
}

}  // namespace
}  // namespace velloma::publish
