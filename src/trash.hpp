// The trash of a root: ".novel/trash" inside the root folder, whose entries
// are named by their trash keys, and the manifest's records of where each
// entry came from ("trash") and of the manifest data that left with it
// ("trashMetadata"). An entry and its records come and go together: the move
// on disk is undone when the manifest commit fails.
//
// `Library::trash` (declared with the library) moves an item in.
// Threads: no state; callers hold the library lock.
#pragma once

#include <string_view>

namespace velloma::library {

inline constexpr std::string_view kTrashFolder = ".novel/trash";

}  // namespace velloma::library
