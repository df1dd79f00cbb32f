/*
 * Turns a chosen folder or a pending drop into a library change and its reply. A choice passes
 * from the dialog through `local` to the library call, and a drop goes from the shared list
 * straight to `import_paths`. Where a change is made, the reply carries a snapshot taken after it.
 */
#include "commands/folder_picker.hpp"

#include <string>
#include <utility>

#include "commands/import.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

// A text other than "migrate", even an unknown one, means mount.
FolderAction folder_action_named(std::string_view name) {
  return name == kFolderActionNames[1] ? FolderAction::migrate : FolderAction::mount;
}

Result<std::optional<ChangeResult>> pick_folder(Reredi& state, Shell& shell, FolderAction action, bool en) {
  const bool mount = action == FolderAction::mount;
  auto chosen = shell.open_folder(mount ? (en ? kMountTitleEn : kMountTitleZh) : (en ? kMigrateTitleEn : kMigrateTitleZh));
  if (!chosen) return chosen.failure();
  // A cancelled dialog is a success holding none, distinct from the failure above.
  if (!*chosen) return std::optional<ChangeResult>();
  auto folder = local(**chosen);
  if (!folder) return folder.failure();

  return with_lib(state, shell, [&](library::Library& library) -> Result<std::optional<ChangeResult>> {
    std::string root;
    if (mount) {
      auto registered = library.register_folder(*folder, false);
      if (!registered) return registered.failure();
      root = std::move(*registered);
    } else {
      if (auto moved = library.migrate(*folder); !moved) return moved.failure();
      root = std::string(library::kManagedId);
    }
    // Taken inside the same `with_lib` call as the change, so the tree already shows the new or
    // moved root.
    auto tree = library.snapshot();
    if (!tree) return tree.failure();
    return std::optional<ChangeResult>(ChangeResult{std::move(*tree), library::Item{std::move(root), ""}});
  });
}

Result<std::optional<ChangeResult>> collect_drop(Reredi& state, Shell& shell, const library::Item& dir, bool en) {
  auto taken = state.dropped.with([](std::vector<fs::path>& dropped) -> Result<std::vector<fs::path>> {
    // The exchange leaves an empty list behind, so a second call gets no paths and `import_paths`
    // answers none.
    return std::exchange(dropped, {});
  });
  if (!taken) return taken.failure();
  return import_paths(state, shell, dir, *taken, en);
}

}  // namespace velloma::ipc
