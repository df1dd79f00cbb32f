// Restoring a trashed entry to the place it came from: missing parent folders
// are made again (a segment now taken by a file or link gets a free folder
// name instead), the entry takes a free name there, and the manifest data
// that left with it comes back under that name.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "library/library.hpp"
#include "library/trash.hpp"

namespace velloma::library {

namespace fs = std::filesystem;
using outline_store::Manifest;
using outline_store::TrashedMetadata;

namespace {

// Makes the parent folders of `rel` exist again, segment by segment from the
// root, and answers the relative path they now have.
Result<std::string> remake_parents(const Library& library, const std::string& root_id, const std::string& rel) {
  std::string made;
  const std::string wanted = parent(rel);
  if (wanted.empty()) return made;
  std::size_t start = 0;
  while (start <= wanted.size()) {
    std::size_t end = wanted.find('/', start);
    if (end == std::string::npos) end = wanted.size();
    const std::string segment = wanted.substr(start, end - start);
    start = end + 1;

    auto folder = library.resolve({root_id, made});
    if (!folder) return folder.failure();
    const fs::path path = *folder / segment;
    std::string chosen = segment;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(files::error(errno));
      if (::mkdir(path.c_str(), 0777) != 0) return fail(files::error(errno));
    } else if (!S_ISDIR(st.st_mode)) {
      chosen = unique(*folder, segment, true);
      if (::mkdir((*folder / chosen).c_str(), 0777) != 0) return fail(files::error(errno));
    }
    made = child(made, chosen);
  }
  return made;
}

// Puts each entry kept in `from` back into `to` under `rel` and its rest.
template <class Map>
void give_back(const Map& from, Map& to, const std::string& rel) {
  for (const auto& [rest, value] : from) to.insert_or_assign(rel + rest, value);
}

void restore_metadata(Manifest& manifest, const TrashedMetadata& metadata, const std::string& folder_rel,
                      const std::string& name) {
  const std::string rel = child(folder_rel, name);
  give_back(metadata.typography, manifest.typography, rel);
  give_back(metadata.tags, manifest.tags, rel);
  give_back(metadata.order, manifest.order, rel);
  if (!metadata.position) return;
  auto& names = manifest.order[folder_rel];
  std::erase(names, name);
  const auto at = std::min<std::uint64_t>(*metadata.position, names.size());
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), name);
}

bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<Item> Library::restore_trash(std::string_view root_id, std::string_view key) {
  auto catalogue = this->catalogue(root_id);
  if (!catalogue) return catalogue.failure();
  if (auto recovered = trash::recover(*catalogue); !recovered) return recovered.failure();
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();
  Manifest& manifest = loaded->manifest;

  if (!trash::valid_key(key)) return fail(std::string(trash::kInvalidTrashEntry));
  const auto record = manifest.trash.find(std::string(key));
  if (record == manifest.trash.end()) return fail(std::string(trash::kMissing));
  const std::string rel = record->second;
  // An empty path would name the root itself as the destination.
  if (rel.empty() || !relative(rel)) return fail(std::string(kInvalidPath));

  const std::string id(root_id);
  auto folder_rel = remake_parents(*this, id, rel);
  if (!folder_rel) return folder_rel.failure();
  auto destination = resolve({id, *folder_rel});
  if (!destination) return destination.failure();

  const fs::path bin = catalogue->root() / kTrashFolder;
  struct stat st{};
  if (::lstat(bin.c_str(), &st) != 0) return fail(files::error(errno));
  if (S_ISLNK(st.st_mode)) return fail(std::string(kInvalidPath));

  const fs::path source = bin / std::string(key);
  const std::string name = unique(*destination, leaf(rel), is_folder(source));
  const fs::path restored = *destination / name;
  if (auto moved = exclusive_move(source, restored); !moved) return moved.failure();

  if (auto kept = manifest.trash_metadata.find(std::string(key)); kept != manifest.trash_metadata.end()) {
    restore_metadata(manifest, kept->second, *folder_rel, name);
    manifest.trash_metadata.erase(kept);
  }
  manifest.trash.erase(std::string(key));
  manifest.trash_generation += 1;
  if (auto committed = catalogue->commit(manifest, loaded->revision); !committed) {
    if (auto back = exclusive_move(restored, source); !back) return back.failure();
    return committed.failure();
  }
  return Item{id, child(*folder_rel, name)};
}

}  // namespace velloma::library
