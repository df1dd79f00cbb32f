// The command interface's own state and the one road to the library.
//
// `Reredi` holds three independent locks: the documents the page has open,
// the library (opened on first use and then kept for good), and the paths of
// the last drop. No two of them are ever held together, and a lock whose
// holder failed answers "poisoned lock: another task failed inside" from then
// on.
// Threads: any; the locks serialise what needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "library/library.hpp"
#include "library/offsets.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::ipc {

inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kManagedFolder = "Velloma/文稿箱";

// One document handed to the page, remembered so that its save needs no
// second read.
struct Open {
  std::string root;
  std::string rel;
  std::string revision;
  std::string text;  // the bytes as stored
  offsets::OffsetMap offsets;
};

struct Reredi {
  Guarded<std::vector<Open>> open;
  Guarded<std::optional<library::Library>> library;
  Guarded<std::vector<std::filesystem::path>> dropped;
};

inline constexpr std::string_view kDropEvent = "reredi-files-dropped";
inline constexpr std::string_view kQuitEvent = "reredi-quit";

// A drop of files onto the window: the paths replace the whole list that
// `collect_drop` takes (a broken lock leaves it as it is), then the page is
// told where the drop happened, in physical pixels. A failed emit is dropped.
void park_drop(Reredi& state, Shell& shell, std::vector<std::filesystem::path> paths, double x, double y);

// The managed folder of a first run: "Velloma/文稿箱" in the Documents folder,
// or in $HOME/Documents when the system names none.
Result<std::filesystem::path> default_managed_folder(Shell& shell);

// Opens the library from the shell's data folder.
Result<library::Library> open_library(Shell& shell);

// Runs `op` on the library under its lock, opening it first when needed. A
// failed opening stores nothing, so the next call tries again.
template <class Op>
auto with_lib(Reredi& state, Shell& shell, Op&& op) -> std::invoke_result_t<Op, library::Library&> {
  using Answer = std::invoke_result_t<Op, library::Library&>;
  return state.library.with([&](std::optional<library::Library>& library) -> Answer {
    if (!library) {
      auto opened = open_library(shell);
      if (!opened) return opened.failure();
      library = std::move(*opened);
    }
    return std::forward<Op>(op)(*library);
  });
}

// A manuscript under an item, with its path, and its size and modification
// time (ns since 1970) as the walk that listed it saw them, when one did.
struct Document {
  library::Item item;
  std::filesystem::path path;
  std::uint64_t length = 0;
  std::optional<std::int64_t> modified_ns = {};
};

// The manuscripts under an item, in the tree's order: the item itself when it
// is a file, else every manuscript at any depth below it. One hold of the
// library lock; the snapshot hands the online roots to the watcher as always.
// The walk's look at each file (the title cache's entry) goes with it.
Result<std::vector<Document>> docs(Reredi& state, Shell& shell, const library::Item& item);
// The same list for a search, which needs neither titles nor the watcher:
// one walk of the item's root that reads no titles. `held`, when given, is
// called once the library lock is held, before the walk.
Result<std::vector<Document>> searched_docs(Reredi& state, Shell& shell, const library::Item& item,
                                            const std::function<void()>& held = {});

// The cache folder of a root, under one hold of the library lock.
Result<std::filesystem::path> cache_folder(Reredi& state, Shell& shell, const std::string& root);

}  // namespace velloma::ipc
