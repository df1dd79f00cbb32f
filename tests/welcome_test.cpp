/*
 * Exercises the welcome letter that a library puts into its managed folder: its name and text, the
 * single creation, adoption after lost settings, and later calls once the file was changed,
 * replaced or deleted. The tests arrange files under managed_, call welcome() and compare the
 * returned item, the bytes on disk and the name kept in the settings. The parameterised test lets
 * a first call create the letter, alters the file, then calls again.
 */
#include "library/welcome.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "library_fixture.hpp"

namespace velloma::library {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;

// The letters as an earlier release wrote them, byte for byte.
constexpr std::string_view kPreviousChinese = R"(# 写给用户的一封信

你好，欢迎使用 Velloma。

左侧是你的文库，每篇文稿都是一个 Markdown 文件。你写下的每个字都会自动保存。用 `#` 写下章节标题，右侧就会出现大纲。删掉的文稿会先放进回收站。

祝写作顺利！
)";
constexpr std::string_view kPreviousEnglish = R"(# A letter to Velloma users

Hello, and welcome to Velloma.

Your library is on the left; every manuscript is a Markdown file. Everything you write is saved as you go. Headings written with `#` make the outline on the right. Deleted manuscripts wait in the trash first.

Happy writing!
)";

class WelcomeTest : public LibraryFixture {
 protected:
  // Reads the settings file from disk, so it sees what was really stored and not the library's
  // state in memory. An unreadable file fails the test and also gives nullopt.
  std::optional<std::string> saved_welcome_file() {
    auto read = read_settings(contents(base_ / "data" / "workspace-v11.json"));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read->welcome_file : std::nullopt;
  }
  // Separates two outcomes: an error fails the test, while a successful call without a letter
  // gives nullopt for the caller to check.
  std::optional<Item> welcome(bool english) {
    auto answer = library().welcome(english);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? *answer : std::nullopt;
  }
};

TEST(WelcomeLetters, EachIsAMarkdownLetterNamedByItsHeading) {
  for (bool english : {false, true}) {
    const Letter& l = letter(english);
    // Sizes are in bytes: eight Chinese characters of three bytes plus ".md" make 27, and 25 ASCII
    // characters plus ".md" make 28.
    EXPECT_EQ(l.file_name.size(), english ? 28u : 27u);
    // The 3 extra bytes are "# " before the stem and the newline after it.
    EXPECT_EQ(l.text.substr(0, l.stem().size() + 3), "# " + std::string(l.stem()) + "\n");
    EXPECT_NE(l.text.size(), l.previous_length) << "the versions are told apart by length first";
  }
  EXPECT_EQ(letter(false).file_name, "写给用户的一封信.md");
  EXPECT_EQ(letter(true).file_name, "A letter to Velloma users.md");
}

TEST_F(WelcomeTest, TheFirstCallWritesTheLetterOnceInItsLanguage) {
  const auto first = welcome(true);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Item{"managed", "A letter to Velloma users.md"}));
  EXPECT_EQ(contents(managed_ / "A letter to Velloma users.md"), letter(true).text);
  EXPECT_EQ(saved_welcome_file(), "A letter to Velloma users.md");

  EXPECT_EQ(welcome(false), first) << "a later call in Chinese returns the same letter";
  EXPECT_FALSE(fs::exists(managed_ / "写给用户的一封信.md"));
}

TEST_F(WelcomeTest, AnEditedFileOfTheNameIsNeverTheLetter) {
  // Takes the letter's name before the first call, which must then choose the next free numbered
  // name.
  write(managed_ / "写给用户的一封信.md", "my own notes");
  const auto item = welcome(false);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->rel, "写给用户的一封信 2.md");
  EXPECT_EQ(contents(managed_ / "写给用户的一封信.md"), "my own notes");
  EXPECT_EQ(contents(managed_ / "写给用户的一封信 2.md"), letter(false).text);
}

TEST_F(WelcomeTest, LostSettingsAdoptAnUnchangedCopyInsteadOfWritingAnother) {
  write(managed_ / "A letter to Velloma users 2.md", "edited");
  // This file and the next both hold the exact letter, so the name decides: "+3" is accepted as a
  // copy, "x4" is not.
  write(managed_ / "A letter to Velloma users +3.md", letter(true).text);
  write(managed_ / "A letter to Velloma users x4.md", letter(true).text);
  const auto item = welcome(true);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->rel, "A letter to Velloma users +3.md");
  EXPECT_FALSE(fs::exists(managed_ / "A letter to Velloma users.md"));
  EXPECT_EQ(saved_welcome_file(), "A letter to Velloma users +3.md");
}

// What became of the letter after the first call, and what the next call does.
struct LaterCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string_view name;
  // Language of the first call; the second call asks for the other one.
  bool english;
  std::optional<std::string_view> content;  // none: deleted
  bool shown;
  std::string_view expected;  // the file's bytes afterwards, when it exists
};

class WelcomeLaterTest : public WelcomeTest, public ::testing::WithParamInterface<LaterCase> {};

TEST_P(WelcomeLaterTest, OnlyAnUntouchedLetterIsShownAndAnOldOneIsUpgraded) {
  const LaterCase& c = GetParam();
  const auto first = welcome(c.english);
  ASSERT_TRUE(first);
  const fs::path path = managed_ / first->rel;
  if (c.content) {
    write(path, *c.content);
  } else {
    fs::remove(path);
  }
  // Asking in the other language shows that an upgrade follows the language of the old bytes in
  // the file, not the request: the previous English text becomes the current English letter
  // although Chinese is asked for.
  const auto later = welcome(!c.english);
  EXPECT_EQ(later.has_value(), c.shown);
  if (c.shown) {
    EXPECT_EQ(*later, *first);
  }
  if (c.content) {
    EXPECT_EQ(contents(path), c.expected);
  }
  EXPECT_EQ(saved_welcome_file(), first->rel) << "never recreated or moved";
}

// Changes the last byte but keeps the length, so comparing lengths alone would take it for the
// current letter. It is a namespace-scope string because LaterCase only holds a view of the bytes.
const std::string kEditedEnglish = [] {
  std::string text(letter(true).text);
  text.back() = '!';
  return text;
}();
// The same for the previous Chinese letter: equal length, different first byte, so it must be
// neither shown nor upgraded.
const std::string kEditedPrevious = [] {
  std::string text(kPreviousChinese);
  text[0] = '=';
  return text;
}();

// In the row for the other language the English file name holds the previous Chinese text, and the
// result is the current Chinese letter under that English name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WelcomeLaterTest,
    ::testing::Values(LaterCase{"unchanged", true, letter(true).text, true, letter(true).text},
                      LaterCase{"previous_english", true, kPreviousEnglish, true, letter(true).text},
                      LaterCase{"previous_chinese", false, kPreviousChinese, true, letter(false).text},
                      LaterCase{"previous_of_the_other_language", true, kPreviousChinese, true, letter(false).text},
                      LaterCase{"edited_by_one_byte", true, kEditedEnglish, false, kEditedEnglish},
                      LaterCase{"edited_previous", false, kEditedPrevious, false, kEditedPrevious},
                      LaterCase{"deleted", false, std::nullopt, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WelcomeTest, NoManagedFolderNoLetter) {
  fs::remove_all(managed_);
  EXPECT_EQ(welcome(true), std::nullopt);
  EXPECT_EQ(saved_welcome_file(), std::nullopt);
}

TEST_F(WelcomeTest, ALetterReplacedByALinkIsNotFollowed) {
  const auto first = welcome(true);
  ASSERT_TRUE(first);
  // The target has the letter's exact text, so only the link itself can be the reason for
  // returning nothing.
  write(base_ / "outside.md", letter(true).text);
  // The old file has to go first, because create_symlink throws when the path exists.
  fs::remove(managed_ / first->rel);
  fs::create_symlink(base_ / "outside.md", managed_ / first->rel);
  EXPECT_EQ(welcome(true), std::nullopt);
}

}  // namespace
}  // namespace velloma::library
