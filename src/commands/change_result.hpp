// The reply of the commands that change the library's structure: the whole
// tree after the change and the item the page is to select or open. The
// commands that may have nothing to report answer an optional one, written as
// the JSON text null.
//
// Threads: a plain value type.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "library/library.hpp"
#include "library/tree.hpp"

namespace velloma::ipc {

struct ChangeResult {
  library::Workspace tree;
  std::optional<library::Item> selection;

  bool operator==(const ChangeResult&) const = default;
};

// {"tree": the workspace, "selection": {"root", "rel"} or null}, both keys
// always present, in this order.
inline json::Json to_json(const ChangeResult& change) {
  json::Json out = json::Json::object();
  out["tree"] = library::to_json(change.tree);
  out["selection"] = change.selection ? library::to_json(*change.selection) : json::Json(nullptr);
  return out;
}

}  // namespace velloma::ipc
