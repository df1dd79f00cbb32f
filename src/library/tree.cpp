#include "library/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/files.hpp"
#include "library/library.hpp"
#include "library/platform.hpp"
#include "library/titles.hpp"

namespace velloma::library {

namespace fs = std::filesystem;
using json::Json;

namespace {

WalkSeam* g_seam = nullptr;

constexpr std::size_t kUnlisted = std::numeric_limits<std::size_t>::max();

Failure system_error(int err) { return fail(files::error(err)); }

int open_folder(int at, const char* path) {
  return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Entry {
  std::string name;
  bool folder = false;
  std::size_t index = kUnlisted;  // in the folder's order list
};

// Folders come before manuscripts only among entries of equal order index.
bool walk_order(const Entry& a, const Entry& b) {
  if (a.index != b.index) return a.index < b.index;
  if (a.folder != b.folder) return a.folder;
  return a.name < b.name;  // char_traits<char> compares as unsigned bytes
}

// A sync tool may remove an entry between the listing and the look at it;
// such an entry is simply not part of this snapshot.
bool vanished(int err) { return err == ENOENT; }

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Walks one root by descriptors relative to their folder, so that each name
// is resolved once and a folder swapped for a link is not followed.
class Walker {
 public:
  Walker(TitleCache& titles, const OrderMap& order, std::vector<Node>& nodes)
      : titles_(titles), order_(order), nodes_(nodes) {}

  // Takes ownership of `fd`, the open folder at `path`.
  Result<void> folder(int fd, const std::string& path, const std::string& rel) {
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      const int err = errno;
      ::close(fd);
      return system_error(err);
    }
    const auto close_listing = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(close_listing)> owned(listing, close_listing);
    const int dir_fd = ::dirfd(listing);

    struct Named {
      std::string name;
      unsigned char type;
    };
    std::vector<Named> names;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(listing);
      if (!e) {
        if (errno != 0) return system_error(errno);
        break;
      }
      if (e->d_name[0] == '.') continue;  // hidden, "." and ".." included
      if (!relative(e->d_name)) continue;  // a name no item could address
      names.push_back({e->d_name, e->d_type});
    }
    if (g_seam && g_seam->listed) g_seam->listed(path);

    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (auto& named : names) {
      unsigned char type = named.type;
      if (type == DT_UNKNOWN || (g_seam && g_seam->no_entry_types)) {
        struct stat st{};
        if (::fstatat(dir_fd, named.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (vanished(errno)) continue;
          return system_error(errno);
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        entries.push_back({std::move(named.name), true});
      } else if (type == DT_REG && files::supported_name(named.name)) {
        entries.push_back({std::move(named.name), false});
      }
    }
    if (auto list = order_.find(rel); list != order_.end()) {
      // A name listed twice takes its last index.
      std::unordered_map<std::string_view, std::size_t> index;
      for (std::size_t i = 0; i < list->second.size(); ++i) index[list->second[i]] = i;
      for (auto& entry : entries) {
        if (auto at = index.find(entry.name); at != index.end()) entry.index = at->second;
      }
    }
    std::stable_sort(entries.begin(), entries.end(), walk_order);

    for (const auto& entry : entries) {
      std::string child_rel = child(rel, entry.name);
      if (entry.folder) {
        const int child_fd = open_folder(dir_fd, entry.name.c_str());
        if (child_fd < 0) {
          if (vanished(errno)) continue;
          return system_error(errno);
        }
        nodes_.push_back({child_rel, entry.name, true});
        if (auto walked = folder(child_fd, path + "/" + entry.name, child_rel); !walked) return walked;
        continue;
      }
      struct stat st{};
      if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (vanished(errno)) continue;
        return system_error(errno);
      }
      std::string title = cached_title(dir_fd, path, entry.name, st);
      nodes_.push_back({std::move(child_rel), std::move(title), false});
    }
    return {};
  }

 private:
  std::string cached_title(int dir_fd, const std::string& folder, const std::string& name, const struct stat& st) {
    const std::int64_t modified = nanoseconds(st.st_mtim);
    const auto length = static_cast<std::uint64_t>(st.st_size);
    key_.assign(folder).append("/").append(name);
    auto at = titles_.find(std::string_view(key_));
    if (at == titles_.end()) {
      at = titles_.emplace(key_, CachedTitle{}).first;
    } else if (at->second.modified_ns == modified && at->second.length == length) {
      return at->second.title;
    }
    at->second = CachedTitle{modified, length, extract_title_at(dir_fd, name.c_str())};
    return at->second.title;
  }

  TitleCache& titles_;
  std::string key_;  // reused, so that a cached title costs no allocation
  const OrderMap& order_;
  std::vector<Node>& nodes_;
};

}  // namespace

void set_walk_seam(WalkSeam* seam) { g_seam = seam; }

Json to_json(const Workspace& workspace) {
  Json roots = Json::array();
  for (const Root& root : workspace.roots) {
    Json nodes = Json::array();
    for (const Node& node : root.nodes) {
      Json n = Json::object();
      n["rel"] = node.rel;
      n["title"] = node.title;
      n["folder"] = node.folder;
      nodes.push_back(std::move(n));
    }
    Json r = Json::object();
    r["id"] = root.id;
    r["path"] = root.path.native();
    r["managed"] = root.managed;
    r["peer"] = root.peer;
    r["online"] = root.online;
    r["warning"] = root.warning ? Json(*root.warning) : Json(nullptr);
    r["nodes"] = std::move(nodes);
    roots.push_back(std::move(r));
  }
  Json out = Json::object();
  out["roots"] = std::move(roots);
  return out;
}

Result<void> Library::walk(const fs::path& root, std::string_view rel, const OrderMap& order,
                           std::vector<Node>& nodes) {
  const fs::path path = rel.empty() ? root : root / rel;
  const int fd = open_folder(AT_FDCWD, path.c_str());
  if (fd < 0) return system_error(errno);
  return Walker(titles, order, nodes).folder(fd, path.native(), std::string(rel));
}

Result<Workspace> Library::snapshot() {
  std::vector<Mount> mounts;
  mounts.reserve(settings.managed.size() + 1);
  mounts.push_back(Mount{false, std::string(kManagedId), settings.external});
  mounts.insert(mounts.end(), settings.managed.begin(), settings.managed.end());

  Workspace workspace;
  for (const Mount& mount : mounts) {
    Root& root = workspace.roots.emplace_back();
    root.id = mount.id;
    root.path = mount.path;
    root.managed = mount.id == kManagedId;
    root.peer = mount.peer;

    auto folder = this->root(mount.id);
    if (!folder) continue;
    // The root folder itself may be reached through a link (a Documents
    // folder moved elsewhere); only what lies inside it is not followed.
    const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    auto catalogue = this->catalogue(mount.id);
    if (!catalogue) {
      ::close(fd);
      return catalogue.failure();
    }
    OrderMap order;
    if (auto loaded = catalogue->load()) {
      order = std::move(loaded->manifest.order);
    } else {
      root.warning = loaded.error();
    }
    if (auto walked = Walker(titles, order, root.nodes).folder(fd, folder->native(), ""); !walked) return walked.failure();
    root.online = true;
  }

  std::vector<platform::WatchedRoot> watched;
  watched.reserve(workspace.roots.size());
  for (const Root& root : workspace.roots) watched.push_back({root.path, root.online});
  platform::watch(watched);
  return workspace;
}

Result<std::vector<std::string>> manuscripts_under(const Workspace& workspace, const Item& item) {
  const auto root = std::find_if(workspace.roots.begin(), workspace.roots.end(),
                                 [&item](const Root& r) { return r.id == item.root; });
  if (root == workspace.roots.end()) return fail(std::string(kUnknownRoot));
  std::vector<std::string> out;
  for (const auto& node : root->nodes) {
    if (node.folder) continue;
    if (item.rel.empty() || node.rel == item.rel || belongs(node.rel, item.rel)) out.push_back(node.rel);
  }
  return out;
}

}  // namespace velloma::library
