// The manuscripts that a renumbering plan must name: every manuscript of a
// folder, at any depth, in the library tree's order (pre-order; within a
// folder by the manifest's order list, then folders before manuscripts, then
// names as bytes). Listed are exactly the entries the tree shows: folders and
// regular files with a manuscript extension whose names are plain segments;
// symbolic links and hidden names never appear. An entry that vanishes while
// it is looked at is left out; any other listing failure is the answer.
//
// This walks one root by the tree's rules; where the full library snapshot is
// at hand, its nodes give the same list.
//
// Threads: under the library lock.
#pragma once

#include <string>
#include <vector>

#include "library.hpp"
#include "result.hpp"

namespace velloma::folder_tidy {

// Relative paths of the manuscripts under `folder` ("" for the whole root).
// A root that cannot be reached or listed has none; its manifest failing to
// load leaves the order lists out, as in the tree.
Result<std::vector<std::string>> members(const library::Library& library, const library::Item& folder);

}  // namespace velloma::folder_tidy
