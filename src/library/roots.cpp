// The list of roots: registering a folder the writer picked (or one the
// program made beside the managed folder), creating and renaming such a peer
// root, and forgetting an added root. A root is kept under its canonical path,
// so two spellings of one folder are one root, and no root lies inside
// another.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "library/library.hpp"
#include "library/platform.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

// A root that cannot be resolved now, such as one on an absent disk, is compared by its stored
// path instead of making the caller fail.
fs::path canonical_or_stored(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Null when no mount has the id. The pointer goes into `settings.managed`, so adding or erasing
// mounts can invalidate it.
Mount* find_mount(Settings& settings, std::string_view id) {
  auto at = std::find_if(settings.managed.begin(), settings.managed.end(), [&](const Mount& m) { return m.id == id; });
  return at == settings.managed.end() ? nullptr : &*at;
}

}  // namespace

// Picking a folder that is already a root is no error: its bookmark is written again, its scope is
// set and the existing id comes back, with `peer` ignored. The managed root is compared along with
// the added ones.
Result<std::string> Library::register_folder(const fs::path& folder, bool peer) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return fail(files::error(ec));
  struct stat st{};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(std::string(kNotFolder));

  std::vector<std::pair<std::string, fs::path>> roots{{std::string(kManagedId), settings.external}};
  for (const Mount& mount : settings.managed) roots.emplace_back(mount.id, mount.path);
  for (const auto& [id, path] : roots) {
    const fs::path existing = canonical_or_stored(path);
    if (existing == canonical) {
      if (auto remembered = platform::remember(canonical, grant(id)); !remembered) return remembered.failure();
      scopes.insert_or_assign(id, true);
      return id;
    }
    // Both directions count: with /a/b registered, /a and /a/b/c are each refused.
    if (inside(existing, canonical) || inside(canonical, existing)) return fail(std::string(kOverlap));
  }

  std::string id = root_identifier(canonical, settings.managed);
  // The bookmark comes before the list changes, so a failure here leaves settings and scopes as
  // they were. If saving then fails, `pop_back` takes off just the mount pushed here.
  if (auto remembered = platform::remember(canonical, grant(id)); !remembered) return remembered.failure();
  settings.managed.push_back(Mount{peer, id, canonical});
  if (auto saved = persist(); !saved) {
    settings.managed.pop_back();
    return saved.failure();
  }
  scopes.insert_or_assign(id, true);
  return id;
}

// The new folder is made beside the managed one and registered as a peer; the returned item has an
// empty `rel`, which stands for the root itself.
Result<Item> Library::create_peer(std::string_view wanted) {
  auto managed = root(kManagedId);
  if (!managed) return managed.failure();
  // A managed root such as "/" has no folder beside it.
  if (!managed->has_relative_path() || managed->parent_path().empty()) return fail(std::string(kInvalidPath));
  const fs::path parent_folder = managed->parent_path();
  auto checked = name(wanted);
  if (!checked) return checked.failure();
  const fs::path folder = parent_folder / unique(parent_folder, *checked, true);
  // `mkdir` fails on a name taken since `unique` looked, so a folder made by someone else is not
  // adopted.
  if (::mkdir(folder.c_str(), 0777) != 0) return fail(files::error(errno));
  auto id = register_folder(folder, true);
  if (!id) {
    (void)::rmdir(folder.c_str());  // only while still empty
    return id.failure();
  }
  return Item{std::move(*id), ""};
}

// The folder moves first, then the mount, bookmark and settings follow under the unchanged id.
// Unlike `create_peer`, a taken name is an error here and gets no number.
Result<Item> Library::rename_peer(std::string_view root_id, std::string_view wanted) {
  Mount* mount = find_mount(settings, root_id);
  if (!mount || !mount->peer) return fail(std::string(kRootOperation));
  auto old_path = root(root_id);
  if (!old_path) return old_path.failure();
  auto checked = name(wanted);
  if (!checked) return checked.failure();
  Item item{std::string(root_id), ""};
  const fs::path new_path = old_path->parent_path() / std::string(*checked);
  // An unchanged name ends here, since the exclusive move would find the folder itself in the way.
  if (new_path == *old_path) return item;
  if (auto moved = exclusive_move(*old_path, new_path); !moved) return moved.failure();

  mount->path = new_path;
  Result<void> changed = platform::remember(new_path, grant(root_id));
  if (changed) changed = persist();
  if (!changed) {
    // The undo covers memory, disk and bookmark, because `remember` may already have written the
    // new path under this id. A failed undo step is reported in place of the original error.
    mount->path = *old_path;
    if (auto back = exclusive_move(new_path, *old_path); !back) return back.failure();
    if (auto regranted = platform::remember(*old_path, grant(root_id)); !regranted) return regranted.failure();
    return changed.failure();
  }
  platform::release(*old_path);
  return item;
}

Result<void> Library::unmount(std::string_view root_id) {
  if (root_id == kManagedId) return fail(std::string(kManagedRoot));
  const Mount* mount = find_mount(settings, root_id);
  if (!mount) return fail(std::string(kUnknownRoot));
  // A copy, because the erase below invalidates `mount` while its path is still needed for the
  // release.
  const Mount removed = *mount;
  // Restoring the whole settings after a failed save also puts the mount back at its old place in
  // the list.
  const Settings before = settings;
  std::erase_if(settings.managed, [&](const Mount& m) { return m.id == root_id; });
  if (auto saved = persist(); !saved) {
    settings = before;
    return saved;
  }
  // The grant goes only after the save, so a failed save leaves the root usable. The bookmark file
  // goes last, and failing to delete it does not fail the call.
  platform::release(removed.path);
  if (auto scope = scopes.find(root_id); scope != scopes.end()) scopes.erase(scope);
  std::error_code ignored;
  fs::remove(grant(root_id), ignored);
  return {};
}

}  // namespace velloma::library
