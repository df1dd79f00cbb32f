// The library tree that the page shows: every root in the library's order,
// its online state, a warning when its manifest cannot be read, and the
// manuscripts and folders inside it in the writer's order.
//
// A snapshot reads the disk afresh each time; only manuscript titles are
// cached (`Library::titles`), and a cached title is reused only while the
// file's modification time, to the nanosecond, and length are unchanged.
// Listed are exactly the entries a writer can address: folders and regular
// files with a manuscript extension whose names `relative` accepts as a
// segment; symbolic links, hidden names and everything else never appear.
// An entry that vanishes while the walk looks at it is left out rather than
// failing the snapshot; any other listing failure fails it.
//
// Threads: values and functions; `Library::snapshot` runs under the library
// lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velloma::library {

struct Node {
  std::string rel;
  std::string title;  // a folder's name, a manuscript's title (maybe empty)
  bool folder = false;

  bool operator==(const Node&) const = default;
};

struct Root {
  std::string id;
  std::filesystem::path path;  // as the settings hold it
  bool managed = false;
  bool peer = false;
  bool online = false;  // listed in full
  std::optional<std::string> warning;  // the manifest's load error
  std::vector<Node> nodes;  // pre-order; empty when offline

  bool operator==(const Root&) const = default;
};

// The managed root first, then the added and peer roots in settings order.
struct Workspace {
  std::vector<Root> roots;

  bool operator==(const Workspace&) const = default;
};

// A manuscript of the tree as a walk just looked at it: its size and
// modification time (ns since 1970).
struct Seen {
  std::string rel;
  std::uint64_t length = 0;
  std::int64_t modified_ns = 0;
};

// {"roots":[{"id","path","managed","peer","online","warning","nodes":[{"rel",
// "title","folder"}]}]}; written compact, a path that is not UTF-8 makes the
// writer fail.
json::Json to_json(const Workspace& workspace);

// A seam for tests: plays a sync tool that removes entries while a folder is
// walked, and a file system whose listings carry no entry types. Production
// code never sets it.
struct WalkSeam {
  // Called after a folder's names were listed, before any entry is examined.
  std::function<void(const std::filesystem::path& folder)> listed;
  bool no_entry_types = false;
};
void set_walk_seam(WalkSeam* seam);

}  // namespace velloma::library
