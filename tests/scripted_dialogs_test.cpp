#include "interface/scripted_dialogs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloma {
namespace {

namespace fs = std::filesystem;
using json::Json;

class ScriptedDialogsTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so the returned object must not outlive the test. Objects
  // made in the same test all append to the same vector.
  ScriptedDialogs dialogs(Json answers) {
    return ScriptedDialogs(std::move(answers), [this](const Json& announcement) { heard_.push_back(announcement); });
  }
  std::vector<Json> heard_;
  const std::vector<FileFilter> filters_{{"Manuscript", {"md", "markdown"}}};
};

TEST_F(ScriptedDialogsTest, AnswersEachKindInTurnAndAnnouncesIt) {
  // One entry per call below: the last two nulls go to the second save and the second message box.
  auto scripted = dialogs(Json::parse(R"(["/a/b.md", ["/x.md", "/y.txt"], "/folder", true, null, null])"));
  auto saved = scripted.save_file("导出", "稿.md", filters_);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, std::optional<fs::path>("/a/b.md"));
  auto files = scripted.open_files("导入文稿", filters_);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, std::optional<std::vector<fs::path>>({"/x.md", "/y.txt"}));
  auto folder = scripted.open_folder("添加文件夹");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, std::optional<fs::path>("/folder"));
  auto ok = scripted.message("Convert?", "text");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(*ok);
  // null cancels a dialog and is Cancel of a message box.
  auto cancelled = scripted.save_file("导出", "稿.md", filters_);
  ASSERT_TRUE(cancelled) << cancelled.error();
  // Cancelling is a success holding an empty optional, which keeps it apart from a failed dialog.
  EXPECT_FALSE(cancelled->has_value());
  auto cancel = scripted.message("Convert?", "");
  ASSERT_TRUE(cancel) << cancel.error();
  EXPECT_FALSE(*cancel);

  ASSERT_EQ(heard_.size(), 6u);
  EXPECT_EQ(heard_[0], Json::parse(R"({"kind":"save","title":"导出",
                                       "filters":[["Manuscript",["md","markdown"]]],"name":"稿.md"})"));
  EXPECT_EQ(heard_[1]["kind"], "files");
  // The whole object is compared, so a folder announcement carrying filters or a name would fail
  // here.
  EXPECT_EQ(heard_[2], Json::parse(R"({"kind":"folder","title":"添加文件夹"})"));
  EXPECT_EQ(heard_[3], Json::parse(R"({"kind":"message","title":"Convert?","message":"text"})"));
}

TEST_F(ScriptedDialogsTest, FailsADialogWithNoAnswerLeftOrAnAnswerOfTheWrongKind) {
  struct Case {
    const char* name;
    const char* answers;
    std::string expected;
  };
  const Case cases[] = {
      {"none left", "[]", std::string(kNoAnswerLeft)},
      {"not a list", R"({"a": 1})", std::string(kNoAnswerLeft)},
      {"a list for a save", R"([["/a.md"]])", "the scripted answer does not fit the save dialog"},
      {"a boolean for a save", "[true]", "the scripted answer does not fit the save dialog"},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no answer carries over.
    auto scripted = dialogs(Json::parse(c.answers));
    auto saved = scripted.save_file("导出", "稿.md", filters_);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.expected) << c.name;
  }
  // [1] is a list, as the files dialog wants, but holds a number instead of a path string.
  auto scripted = dialogs(Json::parse(R"(["/a.md", [1]])"));
  EXPECT_EQ(scripted.message("t", "").error(), "the scripted answer does not fit the message dialog");
  EXPECT_EQ(scripted.open_files("t", filters_).error(), "the scripted answer does not fit the files dialog");
}

TEST_F(ScriptedDialogsTest, ReplacingTheAnswersDropsThoseNotTakenAndStartsAgain) {
  auto scripted = dialogs(Json::parse(R"(["/one", "/two"])"));
  EXPECT_EQ(*scripted.open_folder("t"), std::optional<fs::path>("/one"));
  // "/two" is still waiting here; if it survived, the next call would return it instead of a
  // cancel.
  scripted.replace(Json::parse(R"([null, "/three"])"));
  EXPECT_FALSE(scripted.open_folder("t")->has_value());
  EXPECT_EQ(*scripted.open_folder("t"), std::optional<fs::path>("/three"));
  EXPECT_EQ(scripted.open_folder("t").error(), kNoAnswerLeft);
  // One call before the replacement and three after it, the last of which fails, make four.
  EXPECT_EQ(heard_.size(), 4u) << "every dialog is announced, answered or not";
}

}  // namespace
}  // namespace velloma
