/*
 * Opens a library from its data folder, stores its settings as JSON and turns a root identifier
 * plus a relative path into a path on disk. `Library::open` reads or creates the settings,
 * restores access grants into `scopes`, then refreshes the managed root's catalogue when its
 * folder is there. Later lookups depend on that state: `root` consults `scopes` before the
 * settings, and `resolve` and `catalogue` both start from `root`. `read_settings` and
 * `write_settings` must agree on field names, or a saved file will not open again.
 */
#include "library/library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/json_read.hpp"
#include "library/platform.hpp"
#include "base/utf8.hpp"

namespace velloma::library {

namespace fs = std::filesystem;
using json::Json;

namespace {

Failure owned(std::string_view text) { return fail(std::string(text)); }

bool is_root_identifier(std::string_view id) {
  // Only lowercase digits pass, so an identifier can hold neither "/" nor ".", and "managed" can
  // never be one.
  return id.size() == kRootIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<Mount> read_mount(const Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, "struct Mount"));
  auto found = json_read::fields(value, "Mount", {"peer", "id", "path"}, 3);
  if (!found) return found.failure();
  // `f` follows the order of the names listed above, with null for an absent field; reordering
  // that list means renumbering every index below.
  const auto& f = *found;
  Mount mount;
  // An absent or null "peer" leaves the default of `Mount` in place, whereas "id" and "path" must
  // be present.
  if (f[0] && !f[0]->is_null()) {
    auto peer = json_read::boolean(*f[0]);
    if (!peer) return peer.failure();
    mount.peer = *peer;
  }
  if (!f[1]) return fail(json_read::missing_field("id"));
  if (!f[2]) return fail(json_read::missing_field("path"));
  auto id = json_read::string(*f[1]);
  if (!id) return id.failure();
  auto path = json_read::string(*f[2]);
  if (!path) return path.failure();
  mount.id = std::move(*id);
  mount.path = std::move(*path);
  return mount;
}

Result<Settings> read_settings_value(const Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, "struct Settings"));
  auto found = json_read::fields(value, "Settings", {"managed", "welcome_file", "external"}, 2);
  if (!found) return found.failure();
  const auto& f = *found;
  if (!f[0]) return fail(json_read::missing_field("managed"));
  if (!f[2]) return fail(json_read::missing_field("external"));
  Settings settings;
  auto managed = json_read::list(*f[0], read_mount);
  if (!managed) return managed.failure();
  settings.managed = std::move(*managed);
  // Absent and null both mean that no welcome file is set; `write_settings` leaves the field out
  // in that case.
  if (f[1] && !f[1]->is_null()) {
    auto welcome = json_read::string(*f[1]);
    if (!welcome) return welcome.failure();
    settings.welcome_file = std::move(*welcome);
  }
  auto external = json_read::string(*f[2]);
  if (!external) return external.failure();
  settings.external = std::move(*external);
  return settings;
}

// A dangling link counts as an entry here, while `is_folder` follows links and so accepts a link
// to a folder.
bool exists_as_link_or_entry(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Compares whole components, so "/a/bc" is not inside "/a/b" although the text begins alike; a
// folder is inside itself. Nothing is looked up on disk and ".." is not resolved, so both paths
// should be canonical, as they are in `resolve`.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Checks only the shape of the value; whether the root exists and the path is acceptable is
// decided in `resolve`.
Result<Item> read_item(const Json& value) {
  auto found = json_read::fields(value, "Item", {"root", "rel"}, 2);
  if (!found) return found.failure();
  const auto& f = *found;
  if (!f[0]) return fail(json_read::missing_field("root"));
  if (!f[1]) return fail(json_read::missing_field("rel"));
  auto root = json_read::string(*f[0]);
  if (!root) return root.failure();
  auto rel = json_read::string(*f[1]);
  if (!rel) return rel.failure();
  return Item{std::move(*root), std::move(*rel)};
}

Json to_json(const Item& item) {
  Json out = Json::object();
  out["root"] = item.root;
  out["rel"] = item.rel;
  return out;
}

// Identifiers are not checked here: a malformed or repeated one would be written, and the next
// `open` would then answer `kConfigInvalid`. A path that is not valid UTF-8 makes `json::pretty`
// fail, so no altered path is stored.
Result<std::string> write_settings(const Settings& settings) {
  Json out = Json::object();
  Json managed = Json::array();
  for (const auto& mount : settings.managed) {
    Json m = Json::object();
    m["peer"] = mount.peer;
    m["id"] = mount.id;
    m["path"] = mount.path.native();
    managed.push_back(std::move(m));
  }
  out["managed"] = std::move(managed);
  if (settings.welcome_file) out["welcome_file"] = *settings.welcome_file;
  out["external"] = settings.external.native();
  return json::pretty(out);
}

Result<Settings> read_settings(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed) return parsed.failure();
  auto settings = read_settings_value(*parsed);
  if (!settings) return settings.failure();
  // Identifiers become file and folder names ("indexes/{id}",
  // "scope-{id}.bookmark"); one like "../x" would reach outside the data
  // folder, and "managed" would shadow the managed root.
  std::vector<std::string_view> seen;
  for (const auto& mount : settings->managed) {
    if (!is_root_identifier(mount.id)) return fail("invalid root identifier \"" + mount.id + "\"");
    if (std::find(seen.begin(), seen.end(), mount.id) != seen.end()) {
      return fail("root identifier \"" + mount.id + "\" given twice");
    }
    seen.push_back(mount.id);
  }
  return settings;
}

// The identifier is a shortened digest of the path, so a folder gets the same one again as long as
// it is free. If a mount already has it, the identifier itself is digested, repeatedly if need be.
// Calling this for a folder already in `mounts` under its first identifier therefore gives a
// different one.
std::string root_identifier(const fs::path& canonical, const std::vector<Mount>& mounts) {
  std::string id = files::digest(utf8::lossy(canonical.native())).substr(0, kRootIdLength);
  const auto taken = [&mounts](const std::string& candidate) {
    return std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.id == candidate; });
  };
  while (taken(id)) id = files::digest(id).substr(0, kRootIdLength);
  return id;
}

Result<Library> Library::open(const fs::path& dir, const std::function<Result<fs::path>()>& default_external) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(files::error(ec));

  const fs::path settings_path = dir / kSettingsFile;
  Settings settings;
  bool first_run = false;
  auto bytes = files::read_bytes(settings_path);
  if (bytes) {
    auto read = read_settings(*bytes);
    if (!read) return owned(kConfigInvalid);
    settings = std::move(*read);
  } else if (!exists_as_link_or_entry(settings_path)) {
    // Only a settings path with nothing at it, not even a dangling link, means a first run. A file
    // that exists but cannot be read ends in the failure below, so existing settings are never
    // replaced by defaults.
    first_run = true;
    auto external = default_external();
    if (!external) return external.failure();
    settings.external = std::move(*external);
    fs::create_directories(settings.external, ec);
    if (ec) return fail(files::error(ec));
  } else {
    return bytes.failure();
  }

  const fs::path managed_parent = settings.external.parent_path();
  // The cache folder is placed beside the external folder, which therefore needs a parent:
  // "/data/Notes" gives "/data/.velloma", while "/" and a bare "Notes" are refused. On a first run
  // this comes before `persist`, so a refused path is not saved.
  if (!settings.external.has_relative_path() || managed_parent.empty()) return owned(kInvalidPath);

  Library library;
  library.settings = std::move(settings);
  library.dir = dir;
  library.cache = managed_parent / ".velloma";
  // Each mount gets an entry in `scopes` even when its grant cannot be restored; `root` answers
  // `kAccess` for an empty entry. The managed root gets one only if its grant file exists, and
  // without an entry `root` does not restrict it.
  for (const auto& mount : library.settings.managed) {
    library.scopes.insert_or_assign(mount.id, platform::restore(mount.path, library.grant(mount.id)));
  }
  if (exists_as_link_or_entry(library.grant(kManagedId))) {
    library.scopes.insert_or_assign(std::string(kManagedId),
                                    platform::restore(library.settings.external, library.grant(kManagedId)));
  }
  if (first_run) {
    if (auto saved = library.persist(); !saved) return saved.failure();
  }

  // After the first run the folder may be missing, for example on a disk that is not mounted; the
  // library then opens without touching the catalogue.
  if (is_folder(library.settings.external)) {
    auto catalogue = library.catalogue(kManagedId);
    if (!catalogue) return catalogue.failure();
    // The manifest and its order cache are conveniences here: the library
    // opens whatever becomes of them.
    if (auto loaded = catalogue->load()) {
      if (!loaded->revision) {
        (void)catalogue->update([](outline_store::Manifest&) {});
      } else {
        (void)outline_store::Catalogue::project(catalogue->cache(), loaded->manifest);
      }
    }
  }
  return library;
}

Result<void> Library::persist() const {
  auto bytes = write_settings(settings);
  if (!bytes) return bytes.failure();
  const fs::path path = dir / kSettingsFile;
  if (!exists_as_link_or_entry(path)) return files::new_bytes(path, *bytes);
  auto current = files::read_bytes(path);
  if (!current) return current.failure();
  // The digest of the bytes just read tells `replace_bytes` which content this write is meant to
  // replace.
  auto replaced = files::replace_bytes(path, files::digest(*current), *bytes);
  if (!replaced) return replaced.failure();
  return {};
}

Result<fs::path> Library::root(std::string_view id) const {
  // This has to come first: a root whose grant failed is still listed in the settings, and its
  // path would otherwise be returned.
  if (auto scope = scopes.find(id); scope != scopes.end() && !scope->second) return owned(kAccess);
  if (id == kManagedId) return settings.external;
  for (const auto& mount : settings.managed) {
    if (mount.id == id) return mount.path;
  }
  return owned(kUnknownRoot);
}

fs::path Library::grant(std::string_view id) const { return dir / ("scope-" + std::string(id) + ".bookmark"); }

// Works only for entries that exist, since `fs::canonical` fails on a missing path. The result is
// the path as registered, not its canonical form.
Result<fs::path> Library::resolve(const Item& item) const {
  if (!relative(item.rel)) return owned(kInvalidPath);
  auto folder = root(item.root);
  if (!folder) return folder.failure();
  // Appending an empty path would add a trailing separator, so the root is used as it stands.
  const fs::path path = item.rel.empty() ? *folder : *folder / item.rel;
  std::error_code ec;
  const fs::path canonical_path = fs::canonical(path, ec);
  if (ec) return fail(files::error(ec));
  const fs::path canonical_folder = fs::canonical(*folder, ec);
  if (ec) return fail(files::error(ec));
  // Both sides are canonical because the root may itself be reached through a link. If "sub" links
  // to "/etc", then "sub/hosts" resolves outside the root and is refused; a link to a folder
  // inside the root passes when it is not the last segment.
  if (!inside(canonical_path, canonical_folder)) return owned(kInvalidPath);
  struct stat st{};
  // This must look at `path`, because the links in `canonical_path` are already resolved.
  if (::lstat(path.c_str(), &st) != 0) return fail(files::error(errno));
  // The root itself is the folder the settings register, which may be a link
  // to another disk (the tree follows it too); only items inside it must not
  // be links.
  if (!item.rel.empty() && S_ISLNK(st.st_mode)) return owned(kInvalidPath);
  return path;
}

Result<outline_store::Catalogue> Library::catalogue(std::string_view id) const {
  auto folder = root(id);
  if (!folder) return folder.failure();
  // `root` has accepted `id` by now, so it is the managed root or a registered mount before it
  // becomes a folder name.
  const fs::path cache_folder = id == kManagedId ? cache : dir / "indexes" / std::string(id);
  return outline_store::Catalogue(*folder, cache_folder);
}

}  // namespace velloma::library
