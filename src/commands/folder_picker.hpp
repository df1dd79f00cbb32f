// Two ways to bring files in without typing a path. `pick_folder` shows the
// system's folder chooser and then adds the chosen folder as a root ("mount")
// or moves the managed folder into it ("migrate"). `collect_drop` imports the
// files of the last drop on the window, each drop at most once: the list is
// emptied when taken, whatever the import then does.
//
// Threads: a blocking thread. The dialog is shown with no lock held; the
// library lock is taken only after it closes, and the `dropped` lock only to
// take the list, never together with the library lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/change_result.hpp"
#include "interface/ipc.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::ipc {

enum class FolderAction { mount, migrate };

// The texts the page sends, in index order.
inline constexpr std::string_view kFolderActionNames[] = {"mount", "migrate"};
FolderAction folder_action_named(std::string_view name);

inline constexpr std::string_view kMountTitleEn = "Add Folder";
inline constexpr std::string_view kMountTitleZh = "添加文件夹";
inline constexpr std::string_view kMigrateTitleEn = "Choose the new library location";
inline constexpr std::string_view kMigrateTitleZh = "选择文稿箱的新存放位置";

// None when the writer cancelled; else the tree and the root added or moved
// (an already registered folder selects its existing root).
Result<std::optional<ChangeResult>> pick_folder(Reredi& state, Shell& shell, FolderAction action, bool en);


// Takes the dropped paths out and imports them into `dir`; none when the
// list was empty or nothing was imported.
Result<std::optional<ChangeResult>> collect_drop(Reredi& state, Shell& shell, const library::Item& dir, bool en);

}  // namespace velloma::ipc
