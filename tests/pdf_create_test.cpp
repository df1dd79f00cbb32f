#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "velm_pdf.h"

namespace {

namespace fs = std::filesystem;

class PdfCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "pdf-create-test-XXXXXX").native();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
};

TEST_F(PdfCreate, EmptyListIsADocument) {
  const fs::path out = dir_ / "print.pdf";
  EXPECT_EQ(velm_pdf_create(out.c_str(), "[]"), 1);
  const std::string bytes = read(out);
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  EXPECT_NE(bytes.find("595.28 841.89"), std::string::npos) << "A4 media box";
}

TEST_F(PdfCreate, RefusesWhatDoesNotReadAsLinesAndWritesNothing) {
  struct Case {
    const char* name;
    const char* json;
  };
  const Case cases[] = {
      {"not JSON", "[[\"a\", 11, false]"},
      {"not an array", "{}"},
      {"a line that is not an array", "[\"a\"]"},
      {"two elements", "[[\"a\", 11]]"},
      {"four elements", "[[\"a\", 11, false, 1]]"},
      {"size as text", "[[\"a\", \"11\", false]]"},
      {"text as number", "[[1, 11, false]]"},
      {"bold as number", "[[\"a\", 11, 0]]"},
      {"negative size", "[[\"a\", -11, false]]"},
      {"zero size", "[[\"a\", 0, false]]"},
      {"size no font takes", "[[\"a\", 1e9, false]]"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / "refused.pdf";
    EXPECT_EQ(velm_pdf_create(out.c_str(), c.json), 0) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

TEST_F(PdfCreate, FileThatCannotBeCreated) {
  const fs::path out = dir_ / "missing" / "print.pdf";
  EXPECT_EQ(velm_pdf_create(out.c_str(), R"([["a",11.0,false]])"), 0);
}

// The file is opened at once but most of it is written at the end; a device
// that refuses the writes must not be reported as a written document.
TEST_F(PdfCreate, FailedWritesAreNotSuccess) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  EXPECT_EQ(velm_pdf_create("/dev/full", R"([["页面",11.0,false]])"), 0);
  EXPECT_EQ(velm_pdf_create("/dev/full", "[]"), 0);
}

// Noncharacters and NUL have no glyph; the text around them is still drawn
// instead of the whole document failing.
TEST_F(PdfCreate, TextWithCharactersThatHaveNoGlyph) {
  const fs::path out = dir_ / "odd.pdf";
  const std::string json = "[[\"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xB7\x90" "d\xF0\x9F\xBF\xBF" "e\\u0000f\",11.0,false]]";
  EXPECT_EQ(velm_pdf_create(out.c_str(), json.c_str()), 1);
  EXPECT_TRUE(read(out).starts_with("%PDF-"));
}

}  // namespace
