// Renaming, reordering and moving manuscripts and folders. Within a root a
// move is one exclusive rename and one manifest commit, whatever the size of
// what moves. Across roots nothing is ever deleted: the destination receives
// a complete, verified copy, recorded in its manifest, before the source goes
// to its own root's trash; a failure after the copy names where it was left.

#include <sys/stat.h>

#include <system_error>

#include "library/entry_moves.hpp"
#include "library/library.hpp"
#include "base/temp.hpp"

namespace velloma::library {

namespace fs = std::filesystem;
using outline_store::Manifest;

namespace {

constexpr std::string_view kMovePrefix = ".velloma-move-";

bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the destination folder is the item or lies below it, also when a
// link inside the root leads there: a folder copied into itself would never
// end.
bool into_itself(const fs::path& destination, const fs::path& item) {
  if (inside(destination, item)) return true;
  std::error_code a, b;
  const fs::path real_destination = fs::canonical(destination, a);
  const fs::path real_item = fs::canonical(item, b);
  return !a && !b && inside(real_destination, real_item);
}

std::string rekeyed(const std::string& key, std::string_view from, std::string_view to) {
  return std::string(to) + key.substr(from.size());
}

// Moves every entry that belongs to `from` to the same place under `to`,
// replacing what is there.
template <class Map>
void rekey(Map& map, std::string_view from, std::string_view to) {
  Map moved;
  for (auto at = map.lower_bound(std::string(from)); at != map.end() && at->first.starts_with(from);) {
    if (!belongs(at->first, from)) {
      ++at;
      continue;
    }
    moved.insert_or_assign(rekeyed(at->first, from, to), std::move(at->second));
    at = map.erase(at);
  }
  for (auto& [key, value] : moved) map.insert_or_assign(key, std::move(value));
}

// Copies into `to` every entry of `from` that belongs to `rel`, re-keyed to
// `new_rel`, replacing what is there.
template <class Map>
void copy_entries(const Map& from, Map& to, std::string_view rel, std::string_view new_rel) {
  for (auto at = from.lower_bound(std::string(rel)); at != from.end() && at->first.starts_with(rel); ++at) {
    if (belongs(at->first, rel)) to.insert_or_assign(rekeyed(at->first, rel, new_rel), at->second);
  }
}

std::string copy_retained(const fs::path& copy, std::string_view error) {
  return std::string(kMoveCopyRetained) + copy.string() + std::string(kMoveCopySeparator) + std::string(error);
}

}  // namespace

Result<Item> Library::relocate(const Item& item, const Item& destination, std::optional<std::string_view> wanted,
                               std::optional<std::string_view> before) {
  if (item.rel.empty()) return fail(std::string(kRootOperation));
  auto from = resolve(item);
  if (!from) return from.failure();
  auto folder = resolve(destination);
  if (!folder) return folder.failure();
  if (!is_folder(*folder) || into_itself(*folder, *from)) return fail(std::string(kInvalidMove));
  const std::string own = leaf(item.rel);
  auto new_name = name(wanted ? *wanted : std::string_view(own));
  if (!new_name) return new_name.failure();
  const fs::path target = *folder / std::string(*new_name);
  std::string new_rel = child(destination.rel, *new_name);

  if (destination.root != item.root) return move_across_roots(item, destination, new_rel, before);

  // Taken before the rename: it fails only as resolving the item would have.
  auto catalogue = this->catalogue(item.root);
  if (!catalogue) return catalogue.failure();
  const bool moved = *from != target;
  if (moved) {
    if (auto renamed = exclusive_move(*from, target); !renamed) return renamed.failure();
  }
  auto updated = catalogue->update([&](Manifest& manifest) {
    if (moved) rekey(manifest.order, item.rel, new_rel);
    if (auto list = manifest.order.find(parent(item.rel)); list != manifest.order.end()) {
      std::erase(list->second, own);
    }
    if (moved) {
      rekey(manifest.typography, item.rel, new_rel);
      rekey(manifest.tags, item.rel, new_rel);
    }
    position(manifest.order, *folder, destination.rel, *new_name, before);
  });
  if (!updated) {
    if (moved) {
      if (auto back = exclusive_move(target, *from); !back) return back.failure();
    }
    return updated.failure();
  }
  return Item{destination.root, std::move(new_rel)};
}

Result<Item> Library::move_across_roots(const Item& item, const Item& destination, std::string_view new_rel,
                                        std::optional<std::string_view> before) {
  auto source = resolve(item);
  if (!source) return source.failure();
  auto folder = resolve(destination);
  if (!folder) return folder.failure();
  const std::string new_name = leaf(new_rel);
  const fs::path target = *folder / new_name;

  // Both manifests must be readable before anything is written.
  auto source_catalogue = catalogue(item.root);
  if (!source_catalogue) return source_catalogue.failure();
  auto source_manifest = source_catalogue->load();
  if (!source_manifest) return source_manifest.failure();
  auto destination_catalogue = catalogue(destination.root);
  if (!destination_catalogue) return destination_catalogue.failure();
  if (auto readable = destination_catalogue->load(); !readable) return readable.failure();

  // Staged under a hidden name, so that neither the tree nor the watcher sees
  // a half copy, and moved into place in one exclusive rename.
  auto staging = temp::Dir::create(*folder, kMovePrefix);
  if (!staging) return staging.failure();
  const fs::path copy = staging->path() / "copy";
  if (auto copied = copy_verified(*source, copy); !copied) return copied.failure();
  if (auto placed = exclusive_move(copy, target); !placed) return placed.failure();

  const Manifest& from = source_manifest->manifest;
  auto recorded = destination_catalogue->update([&](Manifest& manifest) {
    copy_entries(from.order, manifest.order, item.rel, new_rel);
    copy_entries(from.typography, manifest.typography, item.rel, new_rel);
    copy_entries(from.tags, manifest.tags, item.rel, new_rel);
    position(manifest.order, *folder, destination.rel, new_name, before);
  });
  if (!recorded) return fail(copy_retained(target, recorded.error()));
  if (auto trashed = trash(item); !trashed) return fail(copy_retained(target, trashed.error()));
  return Item{destination.root, std::string(new_rel)};
}

}  // namespace velloma::library
