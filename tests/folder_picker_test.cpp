/*
 * Runs the folder dialog and the file drop end to end against a scripted shell, which answers
 * dialogs from a list instead of showing them. A pick passes its answer through pick_folder to the
 * library, which mounts or migrates and returns the new tree with a selection. A drop works in two
 * steps: park_drop stores the paths in the shared state, and collect_drop later takes them out and
 * imports them. Both steps must use the same state object, while each call may have a shell of its
 * own.
 */
#include "commands/folder_picker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "interface/scripted_shell.hpp"
#include "test_support.hpp"

namespace velloma::ipc {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::contents;
using test::write;

// Keeps one state across the shells a test creates, so that the opened library and parked paths
// outlive each call. The managed folder exists beforehand, but the settings file does not until
// the library is opened.
class FolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(managed()); }

  fs::path managed() const { return scratch_ / "Documents" / "Velloma" / "文稿箱"; }
  fs::path settings() const { return scratch_ / "data" / library::kSettingsFile; }
  ScriptedShell shell(Json answers) {
    return ScriptedShell(scratch_ / "data", scratch_ / "Documents", std::move(answers),
                         [this](std::string_view event, const Json& payload) {
                           if (event == kDialogEvent) dialogs_.push_back(payload);
                         });
  }
  // The window's drop of these paths.
  void drop(std::vector<fs::path> paths) {
    auto window = shell(Json::array());
    park_drop(state_, window, std::move(paths), 0, 0);
  }
  // A null answer stands for a cancelled dialog and gives a successful result holding no value. A
  // string is the chosen path or URL.
  Result<std::optional<ChangeResult>> pick(FolderAction action, const Json& answer, bool en = true) {
    auto scripted = shell(Json::array({answer}));
    return pick_folder(state_, scripted, action, en);
  }
  Result<std::optional<ChangeResult>> collect(library::Item dir = {"managed", ""}) {
    // No answers are scripted, since collecting a drop asks the user nothing.
    auto scripted = shell(Json::array());
    return collect_drop(state_, scripted, dir, true);
  }
  // Opens the library so that its settings file exists.
  void open() {
    auto scripted = shell(Json::array());
    ASSERT_TRUE(with_lib(state_, scripted, [](library::Library&) -> Result<bool> { return true; }).ok());
  }

  test::ScratchDir scratch_{"folder-picker"};
  Reredi state_;
  std::vector<Json> dialogs_;
};

TEST_F(FolderPickerTest, DialogTitles) {
  struct Case {
    FolderAction action;
    bool en;
    std::string_view title;
  };
  const Case cases[] = {
      {FolderAction::mount, true, "Add Folder"},
      {FolderAction::mount, false, "添加文件夹"},
      {FolderAction::migrate, true, "Choose the new library location"},
      {FolderAction::migrate, false, "选择文稿箱的新存放位置"},
  };
  for (const auto& c : cases) {
    auto done = pick(c.action, nullptr, c.en);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_FALSE(done->has_value()) << "cancel answers null";
    EXPECT_EQ(dialogs_.back()["kind"], "folder");
    EXPECT_EQ(dialogs_.back()["title"], c.title);
  }
  // Settings appear once the library is opened, so their absence shows that every cancel returned
  // before that.
  EXPECT_FALSE(fs::exists(settings())) << "a cancelled dialog never opens the library";
}

TEST_F(FolderPickerTest, CancelLeavesTheSettingsUntouched) {
  open();
  // The library is opened first so that there are settings to compare; without them both reads
  // would find no file.
  const std::string before = contents(settings());
  ASSERT_TRUE(pick(FolderAction::migrate, nullptr).ok());
  EXPECT_EQ(contents(settings()), before);
}

TEST_F(FolderPickerTest, MountAddsARootOnceAndSelectsIt) {
  fs::create_directories(scratch_ / "Novel");
  write(scratch_ / "Novel" / "c.md", "x");
  auto added = pick(FolderAction::mount, (scratch_ / "Novel").string());
  ASSERT_TRUE(added.ok()) << added.error();
  // The first star unwraps the result and the second the optional, which is empty only on cancel.
  const auto& change = **added;
  ASSERT_EQ(change.tree.roots.size(), 2u);
  EXPECT_EQ(change.selection, (library::Item{change.tree.roots[1].id, ""}));
  EXPECT_EQ(change.tree.roots[1].nodes.at(0).rel, "c.md");

  // The same folder given as a file URL must resolve to the root already mounted, so the count
  // stays at two: the managed root and "Novel".
  auto again = pick(FolderAction::mount, "file://" + (scratch_ / "Novel").string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)->selection, change.selection) << "the same folder selects its existing root";
  EXPECT_EQ((*again)->tree.roots.size(), 2u);

  // Choosing the managed folder itself selects the built-in root rather than mounting it a second
  // time.
  auto the_managed = pick(FolderAction::mount, managed().string());
  ASSERT_TRUE(the_managed.ok()) << the_managed.error();
  EXPECT_EQ((*the_managed)->selection, (library::Item{"managed", ""}));
  EXPECT_EQ((*the_managed)->tree.roots.size(), 2u);
}

TEST_F(FolderPickerTest, RefusalsPassTheLibrarysText) {
  write(scratch_ / "file.md", "x");
  EXPECT_EQ(pick(FolderAction::mount, (scratch_ / "file.md").string()).error(), "NOT_FOLDER");
  EXPECT_EQ(pick(FolderAction::mount, "https://example.org/").error(), "URL is not a valid path");
  // Moving the library into one of its own subfolders would make it contain itself.
  fs::create_directories(managed() / "inside");
  EXPECT_EQ(pick(FolderAction::migrate, (managed() / "inside").string()).error(), "OVERLAP");
  EXPECT_TRUE(fs::exists(managed() / "inside"));
  // Mounting the managed folder adds nothing, so it serves here to read the tree after the
  // refusals.
  auto tree = pick(FolderAction::mount, managed().string());
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ((*tree)->tree.roots.size(), 1u) << "nothing was registered";
}

TEST_F(FolderPickerTest, MigrateMovesTheManagedFolderAndSelectsIt) {
  write(managed() / "a.md", "kept");
  fs::create_directories(scratch_ / "Backup");
  auto moved = pick(FolderAction::migrate, (scratch_ / "Backup").string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ((*moved)->selection, (library::Item{"managed", ""}));
  EXPECT_EQ(contents(scratch_ / "Backup" / "文稿箱" / "a.md"), "kept");
  // Both sides are made canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(fs::canonical((*moved)->tree.roots.at(0).path), fs::canonical(scratch_ / "Backup" / "文稿箱"));
}

TEST_F(FolderPickerTest, ADropIsCollectedOnce) {
  write(scratch_ / "in" / "a.txt", "dropped");
  drop({scratch_ / "in" / "a.txt"});
  auto first = collect();
  ASSERT_TRUE(first.ok()) << first.error();
  // The dropped text file is stored as a manuscript, so "a.txt" arrives as "a.md".
  EXPECT_EQ((*first)->selection, (library::Item{"managed", "a.md"}));
  EXPECT_EQ(contents(managed() / "a.md"), "dropped");

  auto second = collect();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->has_value()) << "the second collect finds nothing";
  EXPECT_FALSE(fs::exists(managed() / "a 2.md"));
}

TEST_F(FolderPickerTest, AFailedImportStillEmptiesTheDrop) {
  write(scratch_ / "in" / "a.md", "a");
  write(scratch_ / "in" / "b.zip", "b");
  drop({scratch_ / "in" / "a.md", scratch_ / "in" / "b.zip"});
  // The unsupported second file refuses the whole drop, so "a.md", though listed first and valid,
  // is not imported either.
  EXPECT_EQ(collect().error(), "IMPORT_FORMAT");
  EXPECT_FALSE(fs::exists(managed() / "a.md"));
  auto again = collect();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->has_value());
}

TEST_F(FolderPickerTest, APoisonedDropLockImportsNothing) {
  write(scratch_ / "in" / "a.md", "a");
  drop({scratch_ / "in" / "a.md"});
  // An exception leaving the locked section marks the lock as poisoned, and the mark stays for
  // later users.
  EXPECT_THROW((void)state_.dropped.with([](std::vector<fs::path>&) -> Result<void> { throw std::runtime_error("x"); }),
               std::runtime_error);
  // A new drop on the poisoned lock must neither throw nor clear the mark: the collect below still
  // reports it.
  drop({});
  EXPECT_EQ(collect().error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(fs::exists(managed() / "a.md"));
}

}  // namespace
}  // namespace velloma::ipc
