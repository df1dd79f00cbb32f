/*
 * Checks the rules for entry names and for relative paths, mostly as tables with one row per rule.
 * The functions that judge or split text need no disk; unique is tested against a real scratch
 * folder, because its answer depends on what already exists there. Refusals come back as two
 * codes, and the name table also fixes which one wins when an input breaks several rules. The
 * empty relative path is valid and stands for the root, which child, parent and leaf rely on.
 */
#include "library/entry_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/temp.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The input is an owning string for two reasons: it can hold a NUL byte, and it stays alive while
// the test checks that the accepted name points into it.
struct NameCase {
  std::string_view why;
  std::string input;
  std::string expected;  // the accepted name, or the error code
  bool accepted;
};

TEST(Name, OneTableOfRules) {
  // The path rules come before the name rules: a hidden name of 301 bytes is INVALID_PATH, not
  // INVALID_NAME. "卷一/第一章" is a sound path but not a single name, hence INVALID_NAME. The limit
  // counts bytes after trimming: 66 characters of 3 bytes plus "ab" make 200 and pass, 67
  // characters make 201 and fail. Literals such as "\x7F" "b" are split because a hex escape would
  // take the following "b" as another digit.
  const NameCase cases[] = {
      {"plain", "第一章.md", "第一章.md", true},
      {"spaces around are trimmed", "  第一章.md \t", "第一章.md", true},
      {"Unicode white space is trimmed", "\u3000\u00A0序章\u2003\n", "序章", true},
      {"inner spaces stay", " a  b ", "a  b", true},
      {"only spaces", "   ", "INVALID_NAME", false},
      {"only ideographic spaces", "\u3000\u3000", "INVALID_NAME", false},
      {"empty", "", "INVALID_NAME", false},
      {"a slash between names", "卷一/第一章", "INVALID_NAME", false},
      {"a leading slash is a bad path first", "/etc", "INVALID_PATH", false},
      {"a trailing slash", "a/", "INVALID_PATH", false},
      {"a doubled slash", "a//b", "INVALID_PATH", false},
      {"climbing out", "../outside", "INVALID_PATH", false},
      {"climbing out after a name", "a/../..", "INVALID_PATH", false},
      {"a leading dot", ".novel", "INVALID_PATH", false},
      {"a leading dot after trimming", "  .hidden", "INVALID_PATH", false},
      {"dot dot", "..", "INVALID_PATH", false},
      {"a backslash", "a\\b", "INVALID_PATH", false},
      {"a colon", "第一章:开端", "INVALID_PATH", false},
      {"a C0 control", std::string("a\x01" "b"), "INVALID_PATH", false},
      {"a NUL byte", std::string("a\0b", 3), "INVALID_PATH", false},
      {"DEL", "a\x7F" "b", "INVALID_PATH", false},
      {"a C1 control", "a\u0085b", "INVALID_PATH", false},
      {"a tab inside", "a\tb", "INVALID_PATH", false},
      {"bytes that are not UTF-8", "a\xFF" "b", "INVALID_PATH", false},
      {"a name inside dots is fine", "a.b.", "a.b.", true},
      {"200 bytes of Chinese and ASCII", repeat("字", 66) + "ab", repeat("字", 66) + "ab", true},
      {"201 bytes", repeat("字", 67), "INVALID_NAME", false},
      {"200 bytes once trimmed", "  " + repeat("x", 200) + "  ", repeat("x", 200), true},
      {"a long hidden name is a bad path first", "." + repeat("x", 300), "INVALID_PATH", false},
  };
  for (const auto& c : cases) {
    auto got = name(c.input);
    if (c.accepted) {
      ASSERT_TRUE(got.ok()) << c.why << ": " << got.error();
      EXPECT_EQ(*got, c.expected) << c.why;
      // Compares addresses, not text: the result must begin and end within the input's own buffer,
      // so a caller has to keep the input alive as long as the name.
      EXPECT_GE(got->data(), c.input.data()) << c.why << ": the name is a slice of the input";
      EXPECT_LE(got->data() + got->size(), c.input.data() + c.input.size()) << c.why;
    } else {
      ASSERT_FALSE(got.ok()) << c.why;
      EXPECT_EQ(got.error(), c.expected) << c.why;
    }
  }
}

TEST(Relative, AcceptsOnlyPlainVisibleSegments) {
  // A segment is refused wherever it stands, so "a/.." fails although it would not leave the root.
  // The last row ends in the first byte of an unfinished UTF-8 sequence.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"卷一/第一章.md", true},
      {"a b/c.d.md", true},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {".novel/manifest.json", false},
      {"a/.", false},
      {"a/..", false},
      {"a\\b", false},
      {"a:b", false},
      {"a/b\tc", false},
      {"a/\u009Fb", false},
      {"a/\xC3", false},
  };
  for (const auto& [rel, valid] : cases) {
    auto checked = relative(rel);
    ASSERT_EQ(checked.ok(), valid) << rel;
    if (!valid) {
      EXPECT_EQ(checked.error(), "INVALID_PATH") << rel;
    }
  }
}

// With an empty folder, child adds no slash, since a leading one would make the path invalid for
// relative. For a path with a folder, parent and leaf give back the two parts child joined.
TEST(PathFunctions, ChildParentLeaf) {
  EXPECT_EQ(child("", "a.md"), "a.md");
  EXPECT_EQ(child("卷一/上", "a.md"), "卷一/上/a.md");
  EXPECT_EQ(parent("卷一/上/a.md"), "卷一/上");
  EXPECT_EQ(parent("a.md"), "");
  EXPECT_EQ(parent(""), "");
  EXPECT_EQ(leaf("卷一/上/a.md"), "a.md");
  EXPECT_EQ(leaf("a.md"), "a.md");
  EXPECT_EQ(leaf(""), "");
}

class UniqueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-names-" + temp::random_suffix(8));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void file(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

  fs::path dir_;
};

TEST_F(UniqueTest, TakesTheFirstFreeNumber) {
  file("chapter.md");
  file("chapter 2.md");
  fs::create_directory(dir_ / "Notes");
  fs::create_directory(dir_ / "v1.0");
  file("foo.");
  file("a.tar.gz");
  file("README");
  // Its target does not exist, so a lookup that followed links would take the name for free.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.md");
  fs::create_directory(dir_ / "folder.md");

  struct Case {
    std::string_view why, name;
    // Describes the entry that needs a name, not the one in the way: "folder.md" is asked for as a
    // file while a folder holds that name.
    bool is_folder;
    std::string_view expected;
  };
  // Numbering starts at 2. For "chapter.md" both the plain name and "chapter 2.md" are taken,
  // which leaves 3.
  const Case cases[] = {
      {"a free name is kept", "new.md", false, "new.md"},
      {"the number goes before the extension, 2 taken so 3", "chapter.md", false, "chapter 3.md"},
      {"a folder takes the number at its end", "Notes", true, "Notes 2"},
      {"a folder's dot is no extension", "v1.0", true, "v1.0 2"},
      {"a name ending in a dot keeps the empty extension", "foo.", false, "foo 2."},
      {"only the last extension follows the number", "a.tar.gz", false, "a.tar 2.gz"},
      {"no extension at all", "README", false, "README 2"},
      {"a dangling link is taken", "dangling.md", false, "dangling 2.md"},
      {"a folder is taken for a file too", "folder.md", false, "folder 2.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique(dir_, c.name, c.is_folder), c.expected) << c.why;
}

}  // namespace
}  // namespace velloma::library
