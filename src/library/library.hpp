// The writer's library: the roots kept in the settings file
// "workspace-v11.json", the state of each root's folder grant, the title cache
// of the tree walk, and the address of every manuscript and folder (`Item`).
// Every path handed out by `resolve` lies inside its root, was named by plain
// segments and is not itself a symbolic link.
//
// The settings file is only ever replaced against the digest it had when read,
// so another writer's change is reported ("CONFLICT"), never overwritten.
// Creations, moves and the trash never replace an entry on disk, and order
// their steps so that a failure leaves no half state: the file step is undone
// when the manifest commit fails. The one exception is named in its reply: a
// cross-root move whose verified copy is in place when a later step fails
// answers "MOVE_COPY_RETAINED {copy} · {error}" and keeps both.
//
// Threads: no lock of its own. One Library per process, used only under the
// command state's library lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/entry_names.hpp"
#include "base/json.hpp"
#include "library/order.hpp"
#include "library/outline_store.hpp"
#include "base/result.hpp"
#include "library/tree.hpp"

namespace velloma::library {

inline constexpr std::string_view kManagedId = "managed";
inline constexpr std::string_view kSettingsFile = "workspace-v11.json";
inline constexpr std::string_view kConfigInvalid = "CONFIG_INVALID";
inline constexpr std::string_view kAccess = "ACCESS";
inline constexpr std::string_view kUnknownRoot = "UNKNOWN_ROOT";
inline constexpr std::string_view kNotFolder = "NOT_FOLDER";
inline constexpr std::string_view kRootOperation = "ROOT_OPERATION";
inline constexpr std::string_view kInvalidMove = "INVALID_MOVE";
inline constexpr std::string_view kOverlap = "OVERLAP";
inline constexpr std::string_view kManagedRoot = "MANAGED_ROOT";
// The managed folder's own name, which a migration keeps.
inline constexpr std::string_view kManagedFolderName = "文稿箱";
// A cross-root copy left in place: "MOVE_COPY_RETAINED {copy} · {error}".
inline constexpr std::string_view kMoveCopyRetained = "MOVE_COPY_RETAINED ";
inline constexpr std::string_view kMoveCopySeparator = " \xC2\xB7 ";  // U+00B7 between spaces
inline constexpr std::size_t kRootIdLength = 20;

// The address of a manuscript or folder: a root identifier and a
// "/"-separated path relative to it ("" for the root itself).
struct Item {
  std::string root;
  std::string rel;

  bool operator==(const Item&) const = default;
};

// An object {"root", "rel"} (both required, other keys ignored) or an array
// [root, rel].
Result<Item> read_item(const json::Json& value);
json::Json to_json(const Item& item);

// An added folder or a peer root.
struct Mount {
  bool peer = false;
  std::string id;
  std::filesystem::path path;

  bool operator==(const Mount&) const = default;
};

struct Settings {
  std::vector<Mount> managed;  // every root but the managed folder
  std::optional<std::string> welcome_file;
  std::filesystem::path external;  // the managed folder

  bool operator==(const Settings&) const = default;
};

// The settings file's text: two-space indent, no line break at the end.
Result<std::string> write_settings(const Settings& settings);
// Refuses what the file may not hold, identifiers included: each must be 20
// lower-case hexadecimal characters and unique, since it names files and
// folders of the data folder.
Result<Settings> read_settings(std::string_view bytes);

// The identifier of a folder about to be registered: the first 20 characters
// of the digest of its canonical path, digested again while a mount holds it.
std::string root_identifier(const std::filesystem::path& canonical, const std::vector<Mount>& mounts);

// Whether `path` lies inside `folder` by whole components; equal counts.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// One entry of the walk's title cache.
struct CachedTitle {
  std::optional<std::int64_t> modified_ns;
  std::uint64_t length = 0;
  std::string title;
};

// The walk's title cache: absolute file path (its bytes) to entry. Looked up
// by a view, so that a warm walk allocates no key.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
using TitleCache = std::unordered_map<std::string, CachedTitle, PathHash, std::equal_to<>>;

class Library {
 public:
  // Opens the library in the data folder `dir`. `default_external` names the
  // managed folder to create on the first run; it is asked only then.
  static Result<Library> open(const std::filesystem::path& dir,
                              const std::function<Result<std::filesystem::path>()>& default_external);
  static Result<Library> open(const std::filesystem::path& dir, const std::filesystem::path& external) {
    return open(dir, [&external]() -> Result<std::filesystem::path> { return external; });
  }

  Result<void> persist() const;
  Result<std::filesystem::path> root(std::string_view id) const;
  std::filesystem::path grant(std::string_view id) const;
  Result<std::filesystem::path> resolve(const Item& item) const;
  Result<outline_store::Catalogue> catalogue(std::string_view id) const;

  // The tree (tree.cpp): every root in order, the online ones listed afresh;
  // the online roots are handed to the disk watcher.
  Result<Workspace> snapshot();
  // The manuscripts of root `id` in the tree's order, as the snapshot would
  // list them, without their titles; none while the root is offline.
  Result<std::vector<Seen>> manuscripts(std::string_view id);
  // Appends the nodes of the subtree of folder `rel` of the root at `root`.
  Result<void> walk(const std::filesystem::path& root, std::string_view rel, const OrderMap& order,
                    std::vector<Node>& nodes);

  // Creating (manuscripts.cpp). Each answers the new entry's item. With
  // `content` `create` makes a file, without it a folder; neither touches
  // the manifest. A new manuscript's typesetting entry is committed before
  // its empty file takes its name, and taken back if the file cannot.
  Result<Item> create(const Item& folder, std::string_view name, std::optional<std::string_view> content);
  Result<Item> create_manuscript(const Item& folder, std::string_view name);

  // Moving (moves.cpp): a rename or move of `item` into the folder
  // `destination`, under `name` (its own when none), placed in the folder's
  // order before `before` (last when none). Within a root one exclusive
  // rename, undone if the manifest cannot follow; across roots a verified
  // copy, recorded in the destination's manifest before the source goes to
  // its own root's trash.
  Result<Item> relocate(const Item& item, const Item& destination, std::optional<std::string_view> name,
                        std::optional<std::string_view> before);
  Result<Item> move_across_roots(const Item& item, const Item& destination, std::string_view new_rel,
                                 std::optional<std::string_view> before);

  // Moves the item into its root's trash (trash.cpp), with the manifest data
  // that belongs to it; the move is undone when the manifest commit fails.
  Result<void> trash(const Item& item);
  // Puts the entry under trash key `key` back where it came from
  // (trash_restore.cpp), under a free name, with its manifest data.
  Result<Item> restore_trash(std::string_view root_id, std::string_view key);

  // The roots themselves (roots.cpp). A folder becomes a root under its
  // canonical path, never overlapping another; a root already registered
  // answers its own identifier. Every change of the settings is saved before
  // the call answers and undone in memory when saving fails.
  Result<std::string> register_folder(const std::filesystem::path& folder, bool peer);
  // A new root folder beside the managed folder, under a free name.
  Result<Item> create_peer(std::string_view name);
  // A peer root's new name; it keeps its identifier.
  Result<Item> rename_peer(std::string_view root_id, std::string_view name);
  // Forgets an added root; its folder stays on disk.
  Result<void> unmount(std::string_view root_id);

  // Moves the managed folder into `parent` (migration.cpp) as a verified
  // copy; the old folder is left as it was.
  Result<void> migrate(const std::filesystem::path& parent);

  // The welcome letter of the managed root (welcome.cpp), created once in the
  // language of the first call; none once the writer deleted, renamed or
  // edited it.
  Result<std::optional<Item>> welcome(bool english);

  Settings settings;
  std::filesystem::path dir;
  std::filesystem::path cache;  // the managed root's cache folder
  TitleCache titles;
  std::map<std::string, bool, std::less<>> scopes;  // grant restored or not
};

// The relative paths of the manuscripts of root `item.root` at or below
// `item.rel` ("" for the whole root), in the tree's order; "UNKNOWN_ROOT" when
// the snapshot does not list the root.
Result<std::vector<std::string>> manuscripts_under(const Workspace& workspace, const Item& item);

}  // namespace velloma::library
