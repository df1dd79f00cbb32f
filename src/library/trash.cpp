/*
 * Moving an item to the trash joins a rename on disk with a manifest commit: the entry gets a free
 * key in the trash folder, its typography, tags and order records are lifted out of the manifest,
 * and both are stored under that key. The rename comes first and is reversed if the commit fails.
 * The helpers above that check the trash path and the keys and write the preview reply as JSON.
 */
#include "library/trash.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "library/library.hpp"
#include "base/utf8.hpp"

namespace velloma::trash {

namespace fs = std::filesystem;

namespace {

// Missing is fine; present must be a real folder, never a link to one.
Result<void> folder_or_missing(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(files::error(errno));
  }
  if (!S_ISDIR(st.st_mode)) return fail(std::string(library::kInvalidPath));
  return {};
}

}  // namespace

// ".novel" is checked first because `lstat` examines only the last part of a path: a link at
// ".novel" would be followed unnoticed when looking at ".novel/trash".
Result<fs::path> bin_dir(const fs::path& root) {
  if (auto novel = folder_or_missing(root / ".novel"); !novel) return novel.failure();
  const fs::path bin = root / library::kTrashFolder;
  if (auto checked = folder_or_missing(bin); !checked) return checked.failure();
  return bin;
}

bool valid_key(std::string_view key) {
  // Refusing a leading dot rules out "." and ".." as well as the ".purge-" staging folders.
  if (key.empty() || key.front() == '.' || !utf8::valid(key)) return false;
  // Going byte by byte is enough, because in valid UTF-8 the bytes of a multi-byte character are
  // all 0x80 or above and cannot pass for "/" or ":".
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == ':' || byte == '\\') return false;
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9F) return false;
  }
  return true;
}

Result<std::string> write(const Preview& preview) {
  json::Json out = json::Json::object();
  out["text"] = preview.text;
  out["next"] = preview.next ? json::Json(*preview.next) : json::Json(nullptr);
  out["folder"] = preview.folder;
  return json::compact(out);
}

}  // namespace velloma::trash

namespace velloma::library {

using outline_store::Manifest;
using outline_store::TrashedMetadata;

namespace {

namespace fs = std::filesystem;

// Moves every entry of `from` that belongs to `rel` into `to`, keyed by the
// rest of its key after `rel` ("" for the item itself, "/..." below it).
template <class Map>
void take_entries(Map& from, Map& to, const std::string& rel) {
  // Keys that merely share the prefix are skipped, not taken as the end: for "a", the key "a.md"
  // sorts between "a" and "a/x", because "." comes before "/".
  for (auto at = from.lower_bound(rel); at != from.end() && at->first.starts_with(rel);) {
    if (!belongs(at->first, rel)) {
      ++at;
      continue;
    }
    to.insert_or_assign(at->first.substr(rel.size()), std::move(at->second));
    at = from.erase(at);
  }
}

// What leaves the manifest with the item at `rel`.
TrashedMetadata take_metadata(Manifest& manifest, const std::string& rel) {
  // A folder's own order lists leave with it, while its parent's list stays and loses just the
  // name. The position is read before the erase: "y" in x, y, z gives 1. It stays unset when the
  // parent's list does not hold the name.
  TrashedMetadata metadata;
  take_entries(manifest.typography, metadata.typography, rel);
  take_entries(manifest.tags, metadata.tags, rel);
  take_entries(manifest.order, metadata.order, rel);
  if (auto list = manifest.order.find(parent(rel)); list != manifest.order.end()) {
    const std::string name = leaf(rel);
    auto& names = list->second;
    if (auto at = std::find(names.begin(), names.end(), name); at != names.end()) {
      metadata.position = static_cast<std::uint64_t>(at - names.begin());
    }
    std::erase(names, name);
  }
  return metadata;
}

bool is_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Follows links, unlike `is_link`: a link to a folder counts as a folder here.
bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<void> Library::trash(const Item& item) {
  // An empty `rel` is the root itself, which cannot go into its own trash.
  if (item.rel.empty()) return fail(std::string(kRootOperation));
  auto path = resolve(item);
  if (!path) return path.failure();
  auto catalogue = this->catalogue(item.root);
  if (!catalogue) return catalogue.failure();
  // Interrupted purges are finished first, since they may put entries back under their old keys;
  // `unique` below must see those names as taken.
  if (auto recovered = trash::recover(*catalogue); !recovered) return recovered;
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();

  const fs::path bin = catalogue->root() / kTrashFolder;
  // `create_directories` accepts a link to a folder, so without this check the item could be moved
  // out of the root.
  if (is_link(bin)) return fail(std::string(kInvalidPath));
  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return fail(files::error(ec));

  const std::string key = unique(bin, leaf(item.rel), is_folder(*path));
  const fs::path trashed = bin / key;
  if (auto moved = exclusive_move(*path, trashed); !moved) return moved;

  // A reference to the loaded copy: these edits reach the disk only through `commit`, so after a
  // failed commit only the move needs undoing.
  Manifest& manifest = loaded->manifest;
  manifest.trash_metadata.insert_or_assign(key, take_metadata(manifest, item.rel));
  manifest.trash.insert_or_assign(key, item.rel);
  manifest.trash_generation += 1;
  if (auto committed = catalogue->commit(manifest, loaded->revision); !committed) {
    // If the way back fails too, that error is returned, and the item remains in the trash folder
    // without a committed record.
    if (auto back = exclusive_move(trashed, *path); !back) return back;
    return committed;
  }
  return {};
}

}  // namespace velloma::library
