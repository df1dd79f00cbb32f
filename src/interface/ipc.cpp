#include "interface/ipc.hpp"

#include <cstdlib>
#include <functional>

#include "base/disposal.hpp"
#include "base/in_parallel.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

// A document costs a path and a look-up: fewer than this are not worth a thread.
constexpr std::size_t kDocumentsPerThread = 256;

void park_drop(Reredi& state, Shell& shell, std::vector<fs::path> paths, double x, double y) {
  (void)state.dropped.with([&](std::vector<fs::path>& dropped) -> Result<void> {
    dropped = std::move(paths);
    return {};
  });
  // Emitted after the lock is released: the page may collect at once.
  (void)shell.emit(kDropEvent, json::Json::array({x, y}));
}

Result<fs::path> default_managed_folder(Shell& shell) {
  auto documents = shell.documents_dir();
  if (documents) return *documents / kManagedFolder;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(std::string(kUnknownPath));
  return fs::path(home) / "Documents" / kManagedFolder;
}

Result<library::Library> open_library(Shell& shell) {
  auto data = shell.data_dir();
  if (!data) return data.failure();
  // The Documents folder matters only on a first run; looking it up before
  // every attempt would lock out a system that names none.
  return library::Library::open(*data, [&shell] { return default_managed_folder(shell); });
}

namespace {

// The documents of an item: a manuscript is its own; a folder's or a root's
// are listed by `list` from the library and the root's folder.
template <class List>
Result<std::vector<Document>> documents_of(Reredi& state, Shell& shell, const library::Item& item, List list,
                                           const std::function<void()>& held = {}) {
  return with_lib(state, shell, [&item, &list, &held](library::Library& library) -> Result<std::vector<Document>> {
    if (held) held();
    auto path = library.resolve(item);
    if (!path) return path.failure();
    std::error_code ec;
    if (fs::is_regular_file(*path, ec)) return std::vector<Document>{{item, *path}};
    auto folder = library.root(item.root);
    if (!folder) return folder.failure();
    return list(library, *folder);
  });
}

}  // namespace

Result<std::vector<Document>> docs(Reredi& state, Shell& shell, const library::Item& item) {
  return documents_of(state, shell, item, [&item](library::Library& library, const fs::path& folder)
                                              -> Result<std::vector<Document>> {
    auto tree = library.snapshot();
    if (!tree) return tree.failure();
    auto rels = library::manuscripts_under(*tree, item);
    if (!rels) return rels.failure();
    // Made side by side (a large library has thousands): the title cache is
    // only read here.
    std::vector<Document> out(rels->size());
    in_parallel(out.size(), kDocumentsPerThread, [&](std::size_t i) {
      fs::path file = folder / (*rels)[i];
      // The walk has just looked at every file it listed, under the same
      // hold of the lock, and noted what it saw by the file's path.
      auto seen = library.titles.find(file.native());
      const bool known = seen != library.titles.end();
      out[i] = {library::Item{item.root, std::move((*rels)[i])}, std::move(file), known ? seen->second.length : 0,
                known ? seen->second.modified_ns : std::nullopt};
    });
    // The tree's thousands of names go after the reply.
    dispose(std::move(*tree));
    return out;
  });
}

Result<std::vector<Document>> searched_docs(Reredi& state, Shell& shell, const library::Item& item,
                                            const std::function<void()>& held) {
  const auto list = [&item](library::Library& library, const fs::path& folder) -> Result<std::vector<Document>> {
    auto seen = library.manuscripts(item.root);
    if (!seen) return seen.failure();
    std::erase_if(*seen, [&item](const library::Seen& s) { return !library::within(s.rel, item.rel); });
    std::vector<Document> out(seen->size());
    in_parallel(out.size(), kDocumentsPerThread, [&](std::size_t i) {
      library::Seen& s = (*seen)[i];
      fs::path file = folder.native() + "/" + s.rel;
      out[i] = {library::Item{item.root, std::move(s.rel)}, std::move(file), s.length, s.modified_ns};
    });
    return out;
  };
  return documents_of(state, shell, item, list, held);
}

Result<fs::path> cache_folder(Reredi& state, Shell& shell, const std::string& root) {
  return with_lib(state, shell, [&root](library::Library& library) -> Result<fs::path> {
    auto catalogue = library.catalogue(root);
    if (!catalogue) return catalogue.failure();
    return catalogue->cache();
  });
}

}  // namespace velloma::ipc
