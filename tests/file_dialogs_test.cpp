/*
 * Checks that a file filter matches an extension in either letter case, and that a saved path
 * gains the filter's first extension unless it already ends in one the filter lists.
 */
#include "commands/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace velloma::file_dialogs {
namespace {

TEST(FileDialogs, FiltersMatchExtensionsInAnyCase) {
  EXPECT_EQ(glob_any_case("md"), "*.[mM][dD]");
  EXPECT_EQ(glob_any_case("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(glob_any_case("a*"), "*.[aA][*]");
}

TEST(FileDialogs, SaveAddsTheChosenFiltersExtensionWhenNoneOfItsIsTyped) {
  struct Case {
    std::string_view typed;
    std::vector<std::string> extensions;
    std::string_view expected;
  };
  // The dot in "第1.2章" starts no listed extension, so ".md" is added, and "/d/.md" counts as a
  // name without one.
  const Case kCases[] = {
      {"/d/书稿", {"docx"}, "/d/书稿.docx"},
      {"/d/book.DOCX", {"docx"}, "/d/book.DOCX"},
      {"/d/第1.2章", {"md", "markdown"}, "/d/第1.2章.md"},
      {"/d/a.markdown", {"md", "markdown"}, "/d/a.markdown"},
      {"/d/notes.txt", {"pdf"}, "/d/notes.txt.pdf"},
      {"/d/.md", {"md"}, "/d/.md.md"},
      {"/d/plain", {}, "/d/plain"},
  };
  for (const auto& c : kCases) EXPECT_EQ(with_extension(c.typed, c.extensions), c.expected) << c.typed;
}

}  // namespace
}  // namespace velloma::file_dialogs
