// Moving the managed folder to a new parent folder. The folder is copied,
// hidden entries and ".novel" included, verified, and renamed into place in
// one step; only then do the grant and the settings name it. The old folder
// and its cache are left untouched, so a failure at any step leaves the
// library working on the old folder.
//
// Every containment check compares canonical paths on both sides: the stored
// path of the managed folder may run through a symbolic link (Documents often
// does), and a canonical parent never lies inside a non-canonical path by
// text, which would let the folder be copied into itself until the disk fills.

#include <sys/stat.h>

#include <system_error>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "library/library.hpp"
#include "library/platform.hpp"
#include "base/temp.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

inline constexpr std::string_view kMigrationPrefix = ".velloma-migration-";
inline constexpr std::string_view kCacheFolder = ".velloma";

fs::path canonical_or_stored(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

bool overlap(const fs::path& a, const fs::path& b) { return inside(a, b) || inside(b, a); }

}  // namespace

Result<void> Library::migrate(const fs::path& parent_folder) {
  std::error_code ec;
  const fs::path parent_path = fs::canonical(parent_folder, ec);
  if (ec) return fail(files::error(ec));
  auto managed = root(kManagedId);
  if (!managed) return managed.failure();
  const fs::path managed_canonical = canonical_or_stored(*managed);
  const fs::path target = parent_path / std::string(kManagedFolderName);

  if (target == *managed || target == managed_canonical) return {};
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0 || inside(parent_path, managed_canonical)) return fail(std::string(kOverlap));
  for (const Mount& mount : settings.managed) {
    if (overlap(target, canonical_or_stored(mount.path))) return fail(std::string(kOverlap));
  }

  auto staging = temp::Dir::create(parent_path, kMigrationPrefix);
  if (!staging) return staging.failure();
  const fs::path copy = staging->path() / std::string(kManagedFolderName);
  if (auto copied = copy_verified(*managed, copy); !copied) return copied;
  if (auto moved = exclusive_move(copy, target); !moved) return moved;

  if (auto remembered = platform::remember(target, grant(kManagedId)); !remembered) return remembered;
  const fs::path before = settings.external;
  settings.external = target;
  if (auto saved = persist(); !saved) {
    settings.external = before;
    return saved;
  }
  cache = parent_path / std::string(kCacheFolder);
  titles.clear();
  return {};  // the staging folder, empty now, goes with `staging`
}

}  // namespace velloma::library
