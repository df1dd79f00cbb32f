// Creating folders, files and new manuscripts inside a folder of the library.
// Names are checked by `name` and made free by `unique`; the final step of
// each creation refuses to replace, so a name taken meanwhile by another
// program is reported, never overwritten.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "library/library.hpp"
#include "base/temp.hpp"
#include "library/typography.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

struct Target {
  fs::path folder;
  std::string name;  // free when chosen
  Item item;
};

// The folder's path and a free name in it for `wanted`.
Result<Target> choose(const Library& library, const Item& folder, std::string_view wanted, bool is_folder) {
  auto path = library.resolve(folder);
  if (!path) return path.failure();
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(std::string(kNotFolder));
  auto checked = name(wanted);
  if (!checked) return checked.failure();
  std::string free = unique(*path, *checked, is_folder);
  Item item{folder.root, child(folder.rel, free)};
  return Target{std::move(*path), std::move(free), std::move(item)};
}

// The entry of a new, empty manuscript: the revision of zero bytes, no bands,
// and its first line typeset as the title.
typography::Stored new_entry() { return typography::Stored{files::digest(""), {}, true}; }

bool is_new_entry(const typography::Stored& entry) {
  return entry.title_line && entry.revision == files::digest("") &&
         std::all_of(entry.styles.lists.begin(), entry.styles.lists.end(),
                     [](const auto& list) { return list.second.empty(); });
}

}  // namespace

Result<Item> Library::create(const Item& folder, std::string_view wanted, std::optional<std::string_view> content) {
  auto target = choose(*this, folder, wanted, !content);
  if (!target) return target.failure();
  const fs::path path = target->folder / target->name;
  if (content) {
    if (auto written = files::new_bytes(path, *content); !written) return written.failure();
  } else if (::mkdir(path.c_str(), 0777) != 0) {
    return fail(files::error(errno));
  }
  return std::move(target->item);
}

Result<Item> Library::create_manuscript(const Item& folder, std::string_view wanted) {
  auto target = choose(*this, folder, wanted, false);
  if (!target) return target.failure();
  const std::string& rel = target->item.rel;

  auto file = temp::File::create(target->folder);
  if (!file) return file.failure();
  if (auto flushed = file->write_all_and_flush(""); !flushed) return flushed.failure();
  file->close();

  auto catalogue = this->catalogue(folder.root);
  if (!catalogue) return catalogue.failure();
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();
  std::optional<typography::Stored> displaced;
  auto& typesetting = loaded->manifest.typography;
  if (auto at = typesetting.find(rel); at != typesetting.end()) displaced = at->second;
  typesetting.insert_or_assign(rel, new_entry());
  // The entry is committed before the file takes its name, so a manuscript
  // never appears without it.
  if (auto committed = catalogue->commit(loaded->manifest, loaded->revision); !committed) return committed.failure();

  auto placed = exclusive_move(file->path(), target->folder / target->name);
  if (placed) {
    file->release();
    return std::move(target->item);
  }
  // Take the entry back, but only while it is still the one inserted here:
  // another writer's entry under that path stays.
  auto undone = catalogue->update([&](outline_store::Manifest& manifest) {
    auto at = manifest.typography.find(rel);
    if (at == manifest.typography.end() || !is_new_entry(at->second)) return;
    if (displaced) {
      at->second = *displaced;
    } else {
      manifest.typography.erase(at);
    }
  });
  if (!undone) return undone.failure();
  return placed.failure();
}

}  // namespace velloma::library
