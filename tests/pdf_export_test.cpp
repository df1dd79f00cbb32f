/*
 * Checks how text is broken into PDF lines, how those lines become JSON, and how a whole PDF is
 * exported. The first two parts compare values in memory, with the line breaking driven by a table
 * of cases. The export tests work in a folder that the fixture creates, and point TMPDIR at it, or
 * at a path below it, before they call pdf. They then examine the returned bytes or error and, in
 * some tests, what is left in the folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "typeset/pdf_lines.hpp"
#include "typeset/publish.hpp"

namespace velloma::publish {
namespace {

namespace fs = std::filesystem;

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Expected both for a blank source line and for the gap after a title. A title that is itself
// empty gives just one of these, not two.
const PdfLine kSpacer{"", 6, false};

struct LinesCase {
  std::string_view name;
  std::string text;
  // Offsets at which title lines start, in UTF-16 units. In the case with an emoji, 1 + 2 units
  // and the line feed put the T at 4.
  std::vector<std::uint64_t> titles;
  std::vector<PdfLine> expected;
};

// The wrap cases pin the row width: 44 Han characters at size 11 make 484, 32 at size 15 make 480
// and 20 at size 24 make 480. One more character gives 495, 495 and 504, and goes to the next row.
const LinesCase kLines[] = {
    {"empty text", "", {}, {}},
    {"no paragraph after a final line feed", "a\n", {}, {{"a", 11, false}}},
    {"an empty line in the middle is a spacer", "a\n\nb", {}, {{"a", 11, false}, kSpacer, {"b", 11, false}}},
    {"a lone line feed is one empty paragraph", "\n", {}, {kSpacer}},
    {"heading 1 without its marks", "# Title", {}, {{"Title", 19, true}}},
    {"the same line as a title", "# Title", {0}, {{"Title", 24, true}, kSpacer}},
    {"heading 2", "## Two", {}, {{"Two", 15, true}}},
    {"heading 3 at body size, bold", "### Three", {}, {{"Three", 11, true}}},
    {"seven marks are no heading", "####### Seven", {}, {{"####### Seven", 11, false}}},
    {"an empty heading is a spacer", "#", {}, {kSpacer}},
    {"an empty title is one spacer", "a\n\nb", {2}, {{"a", 11, false}, kSpacer, {"b", 11, false}}},
    {"headings are read inside fences", "```\n## Notes\n```", {}, {{"```", 11, false}, {"Notes", 15, true}, {"```", 11, false}}},
    {"emphasis marks are printed", "**bold** word", {}, {{"**bold** word", 11, false}}},
    {"spaces are text", "   ", {}, {{"   ", 11, false}}},
    {"45 Han characters wrap after 44", repeated("字", 45), {}, {{repeated("字", 44), 11, false}, {"字", 11, false}}},
    {"100 ASCII letters wrap after 78", repeated("a", 100), {}, {{repeated("a", 78), 11, false}, {repeated("a", 22), 11, false}}},
    {"a 21-character title wraps after 20", repeated("题", 21), {0}, {{repeated("题", 20), 24, true}, {"题", 24, true}, kSpacer}},
    {"heading 2 holds 32 wide characters", "## " + repeated("章", 33), {}, {{repeated("章", 32), 15, true}, {"章", 15, true}}},
    {"trailing spaces stay in the line", repeated("字", 43) + "  x", {}, {{repeated("字", 43) + "  ", 11, false}, {"x", 11, false}}},
    {"title offsets count UTF-16 units", "中\xF0\x9F\x98\x80\nT", {4}, {{"中\xF0\x9F\x98\x80", 11, false}, {"T", 24, true}, kSpacer}},
    {"a title offset inside a line is no title", "abc", {1}, {{"abc", 11, false}}},
};

TEST(PdfLines, Table) {
  for (const auto& c : kLines) EXPECT_EQ(pdf_lines(c.text, c.titles), c.expected) << c.name;
}

TEST(PdfLines, JsonIsCompactWithFloatSizes) {
  const std::vector<PdfLine> lines = {{"Title", 24, true}, kSpacer, {"say \"hi\"\t中", 11, false}};
  auto json = line_json(lines);
  ASSERT_TRUE(json.ok()) << json.error();
  // In this raw literal the backslashes belong to the expected JSON: the quotes and the tab come
  // out escaped, while the Han character stays as it is.
  EXPECT_EQ(*json, R"([["Title",24.0,true],["",6.0,false],["say \"hi\"\t中",11.0,false]])");
  auto empty = line_json({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "[]");
}

// Points TMPDIR at a folder of the test's own for the scope.
class TempDirFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pdf-export-test-XXXXXX").native();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name;
    // The optional keeps a TMPDIR that was set to an empty value apart from one that was not set.
    if (const char* old = ::getenv("TMPDIR")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(root_);
  }
  // setenv copies the value, so the path may be a temporary such as root_ / "missing".
  void use_temp(const fs::path& dir) { ::setenv("TMPDIR", dir.c_str(), 1); }

  fs::path root_;
  std::optional<std::string> saved_;
};

using PdfExport = TempDirFixture;

TEST_F(PdfExport, ReturnsTheDocumentAndLeavesNothingBehind) {
  use_temp(root_);
  auto bytes = pdf("# 第一章\n正文", {0});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
  EXPECT_NE(bytes->rfind("%%EOF"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(root_)) << "the scratch folder must be gone";
}

TEST_F(PdfExport, EmptyTextIsStillADocument) {
  use_temp(root_);
  // The table expects no lines at all for empty text, yet the export must succeed.
  auto bytes = pdf("", {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
}

TEST_F(PdfExport, TemporaryFolderWhoseNameIsNotUtf8) {
  // Neither byte can occur in UTF-8, so the folder's path has no exact UTF-8 form.
  const fs::path odd = root_ / "\xff\xfe";
  ASSERT_TRUE(fs::create_directory(odd));
  use_temp(odd);
  auto bytes = pdf("text", {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
  EXPECT_TRUE(fs::is_empty(odd));
  // The one entry is the odd folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << "nothing written elsewhere";
}

TEST_F(PdfExport, MissingTemporaryFolderGivesTheSystemsText) {
  use_temp(root_ / "missing");
  auto bytes = pdf("text", {});
  ASSERT_FALSE(bytes.ok());
  // The failure must carry the system's own message, not the general kPdfFailed.
  EXPECT_NE(bytes.error(), kPdfFailed);
  EXPECT_NE(bytes.error().find("os error"), std::string::npos) << bytes.error();
}

}  // namespace
}  // namespace velloma::publish
