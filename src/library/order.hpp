// The writer's order of a folder's entries, as a root's manifest keeps it
// ("order": folder rel -> names, "" for the root). Moves and renames place one
// name with `position`; the tree walk reads the lists as they are.
//
// Threads: no state; callers hold the library lock.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/manifest.hpp"

namespace velloma::library {

using OrderMap = std::map<std::string, outline_store::Names>;

// Places `name` in the order list of the folder at `folder_rel` (made when
// missing): the list is first completed with the folder's present entries
// (folders first, then by name as bytes), then every occurrence of `name`
// leaves it and one is inserted before the first `before`, or at the end
// when `before` is not given or not in the list. A folder that cannot be
// listed adds nothing.
void position(OrderMap& order, const std::filesystem::path& folder, std::string_view folder_rel,
              std::string_view name, std::optional<std::string_view> before);

}  // namespace velloma::library
