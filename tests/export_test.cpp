/*
 * Runs export_text from end to end with a scripted shell in place of the save dialog. Each run
 * builds a new shell with a single prepared answer, while the state and the list of recorded
 * dialogs last for the whole test. The tests then look at the exported bytes, at what the dialog
 * was offered, and at the error codes for refused exports.
 */
#include "commands/export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.hpp"
#include "interface/scripted_shell.hpp"
#include "test_support.hpp"
#include "typeset/typesetting_commands.hpp"

namespace velloma::ipc {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

class ExportTest : public ::testing::Test {
 protected:
  // A shell whose save dialog answers with `answer` (a path or null).
  Result<bool> run(const library::Item& at, Format format, bool en, const Json& answer) {
    ScriptedShell shell(scratch_ / "data", scratch_ / "Documents", Json::array({answer}),
                        [this](std::string_view event, const Json& payload) {
                          // Other events are dropped. The list grows with each run, so back() is
                          // the latest dialog and at(0) the first.
                          if (event == kDialogEvent) dialogs_.push_back(payload);
                        });
    return export_text(state_, shell, at, format, en, std::nullopt);
  }
  fs::path managed() const { return scratch_ / "Documents" / "Velloma" / "文稿箱"; }

  test::ScratchDir scratch_{"export"};
  Reredi state_;
  std::vector<Json> dialogs_;
};

TEST_F(ExportTest, JoinsInTreeOrderAddingOnlyMissingLineBreaks) {
  write(managed() / "卷" / "1.md", "a");
  write(managed() / "卷" / "2.md", "b\n");
  write(managed() / "卷" / "3.md", "");
  // Starts with a byte order mark and contains a CRLF; the expected output has neither. Of the
  // files before it, "a" gains a line break, "b\n" keeps the one it has, and the empty file adds
  // nothing, not even a blank line.
  write(managed() / "卷" / "4.md", "\xEF\xBB\xBF" "c\r\n## 标题 ##");
  write(managed() / "卷" / "notes.pdf", "not a manuscript");
  const fs::path out = scratch_ / "out.md";
  auto done = run({"managed", "卷"}, Format::md, false, out.string());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(*done);
  EXPECT_EQ(contents(out), "a\nb\nc\n## 标题 ##");
  EXPECT_EQ(dialogs_.at(0)["title"], "导出");
  EXPECT_EQ(dialogs_.at(0)["name"], "卷.md");

  const fs::path txt = scratch_ / "out.txt";
  ASSERT_TRUE(run({"managed", "卷"}, Format::txt, true, txt.string()).ok());
  EXPECT_EQ(contents(txt), "a\nb\nc\n标题 ##") << "heading marks go, a closing run stays";
}

TEST_F(ExportTest, SuggestedNamesAndCancel) {
  write(managed() / "第一章.md", "x");
  EXPECT_FALSE(*run({"managed", ""}, Format::pdf, true, nullptr)) << "cancel is an answer, not an error";
  EXPECT_EQ(dialogs_.back()["name"], "Library.pdf");
  run({"managed", ""}, Format::doc, false, nullptr).ok();
  EXPECT_EQ(dialogs_.back()["name"], "文稿箱.docx");
  // The format's extension replaces the old one, so the suggestion is not "第一章.md.md".
  run({"managed", "第一章.md"}, Format::md, true, nullptr).ok();
  EXPECT_EQ(dialogs_.back()["name"], "第一章.md");
  EXPECT_EQ(dialogs_.back()["filters"], Json::parse(R"([["md",["md"]]])"));
}

TEST_F(ExportTest, NeverWritesOverAnExportedManuscript) {
  write(managed() / "卷" / "1.md", "mine");
  // Through this link the chosen destination is spelled differently from the source but is the
  // same file, so comparing path text would not catch it.
  fs::create_directory_symlink(managed() / "卷", scratch_ / "link");
  auto refused = run({"managed", "卷"}, Format::md, true, (scratch_ / "link" / "1.md").string());
  EXPECT_EQ(refused.error(), "EXPORT_SOURCE");
  EXPECT_EQ(contents(managed() / "卷" / "1.md"), "mine");

  fs::create_directories(managed() / "空");
  write(managed() / "空" / "a.pdf", "x");
  // A PDF does not count as a manuscript. The dialog would answer with a cancel, yet the result is
  // an error and not false.
  EXPECT_EQ(run({"managed", "空"}, Format::md, true, nullptr).error(), "EMPTY_FOLDER");
}

TEST_F(ExportTest, AnUnchangedExportOfAReadOnlyDestinationWritesNothing) {
  write(managed() / "a.md", "text");
  const fs::path out = scratch_ / "out.md";
  ASSERT_TRUE(run({"managed", "a.md"}, Format::md, true, out.string()).ok());
  ::chmod(out.c_str(), 0444);
  // The text equals what the file already holds, so success is possible without write permission.
  // Once the source changes, the same destination gives READ_ONLY.
  auto again = run({"managed", "a.md"}, Format::md, true, out.string());
  ASSERT_TRUE(again.ok()) << again.error();
  write(managed() / "a.md", "changed");
  EXPECT_EQ(run({"managed", "a.md"}, Format::md, true, out.string()).error(), "READ_ONLY");
}

}  // namespace
}  // namespace velloma::ipc
