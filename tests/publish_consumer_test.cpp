// Our DOCX and PDF files read by the programs a writer opens them with:
// unzip, LibreOffice (headless, with a private profile) and poppler's tools.
// Every program runs with the fontconfig file that the export itself reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "typeset/publish.hpp"
#include "test_support.hpp"
#include "velm_fonts.hpp"

extern char** environ;

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;
using typography::Key;
using typography::Styles;

using test::contents;
using test::write;

struct Ran {
  int status = -1;
  std::string out;
};

// Runs a program found on PATH with the fonts the export uses; its standard output
// is kept, its standard error dropped.
Ran run(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path captured = scratch / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("FONTCONFIG_FILE=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("FONTCONFIG_FILE=" + velloma::shim::fonts_conf_path());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = args;
  std::vector<char*> argv;
  for (auto& a : argv_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  Ran ran;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    return ran;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = contents(captured);
  return ran;
}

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
    const Ran ran = run(args, dir_);
    EXPECT_EQ(ran.status, 0) << "LibreOffice failed";
    std::vector<fs::path> converted;
    for (const auto& f : files) {
      converted.push_back(out / f.filename().replace_extension(extension));
      EXPECT_TRUE(fs::exists(converted.back())) << converted.back();
    }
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
  EXPECT_EQ(run({"unzip", "-t", file.native()}, dir_).status, 0);
  const Ran listed = run({"unzip", "-Z1", file.native()}, dir_);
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
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
  const Ran fonts = run({"pdffonts", pdf_file.native()}, dir_);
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

// PDF export read by poppler.
class PdfInPoppler : public Scratch {
 protected:
  fs::path exported(std::string_view name, std::string_view text, const std::vector<std::uint64_t>& titles = {}) {
    auto bytes = pdf(text, titles);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    const fs::path file = dir_ / name;
    write(file, bytes.ok() ? *bytes : std::string());
    return file;
  }

  std::string info(const fs::path& file) { return run({"pdfinfo", file.native()}, dir_).out; }
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(PdfInPoppler, PagesAreA4AndBreakAfter42BodyLines) {
  const std::string empty = info(exported("empty.pdf", ""));
  EXPECT_NE(empty.find("Pages:           1\n"), std::string::npos) << empty;
  EXPECT_NE(empty.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << empty;

  EXPECT_NE(info(exported("42.pdf", numbered_lines(42))).find("Pages:           1\n"), std::string::npos);
  const fs::path two = exported("43.pdf", numbered_lines(43));
  EXPECT_NE(info(two).find("Pages:           2\n"), std::string::npos);
  const Ran second = run({"pdftotext", "-f", "2", "-l", "2", two.native(), "-"}, dir_);
  EXPECT_EQ(second.out, "line 43\n\n\f");
}

TEST_F(PdfInPoppler, LinesAdvanceBy155PercentOfTheirSize) {
  const fs::path file = exported("pitch.pdf", "first\nsecond");
  const Ran boxes = run({"pdftotext", "-bbox", file.native(), "-"}, dir_);
  const std::regex word("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">(first|second)<");
  std::vector<std::pair<double, double>> boxes_found;
  for (auto it = std::sregex_iterator(boxes.out.begin(), boxes.out.end(), word); it != std::sregex_iterator(); ++it) {
    boxes_found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  ASSERT_EQ(boxes_found.size(), 2u) << boxes.out;
  EXPECT_NEAR(boxes_found[1].first - boxes_found[0].first, 17.05, 0.01);
  // The first baseline lies 56.89 points below the top edge, inside the
  // line's box.
  EXPECT_LT(boxes_found[0].first, 56.89);
  EXPECT_GT(boxes_found[0].second, 56.89);
}

TEST_F(PdfInPoppler, ChineseTextComesBackInEmbeddedFaces) {
  const fs::path file = exported("zh.pdf", "# 第一章 风起\n正文内容，含 Latin 字母。", {0});
  const Ran text = run({"pdftotext", file.native(), "-"}, dir_);
  EXPECT_NE(text.out.find("第一章 风起"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("正文内容，含 Latin 字母。"), std::string::npos) << text.out;

  const Ran fonts = run({"pdffonts", file.native()}, dir_);
  const std::regex face("(NotoSansCJKsc-(Regular|Bold))\\s+\\S.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(fonts.out.begin(), fonts.out.end(), face); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
    EXPECT_EQ((*it)[3], "yes") << "embedded: " << (*it)[0];
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NotoSansCJKsc-Bold", "NotoSansCJKsc-Regular"})) << fonts.out;
}

}  // namespace
}  // namespace velloma::publish
