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

#include "base/descriptor.hpp"
#include "base/files.hpp"
#include "base/in_parallel.hpp"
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

// A folder whose files are still to be looked at, open until they are.
class OpenFolder {
 public:
  OpenFolder(int fd, std::string path, std::size_t& open) : fd_(fd), path_(std::move(path)), open_(open) { ++open_; }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { --open_; }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  Descriptor fd_;
  std::string path_;
  std::size_t& open_;
};

// A manuscript listed in the tree, its look at the disk still to come.
struct Pending {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
  std::size_t node = 0;  // its place among the nodes
};

// Looks at the disk cost a system call each, and a changed title a read:
// they are gathered and made side by side, this many at most at a time, or
// sooner when this many folders are held open for them.
constexpr std::size_t kMostPending = 4096;
constexpr std::size_t kMostOpenFolders = 128;
constexpr std::size_t kLooksPerThread = 128;
constexpr std::size_t kReadsPerThread = 8;
// Subfolders listed ahead at a time, each holding a descriptor until walked.
constexpr std::size_t kFoldersAhead = 32;
constexpr std::size_t kListingsPerThread = 2;

// Walks one root by descriptors relative to their folder, so that each name
// is resolved once and a folder swapped for a link is not followed. The
// order comes from the listings alone; the manuscripts' looks and titles
// follow in batches, and subfolders are listed a few at a time ahead of
// their walk, side by side.
class Walker {
 public:
  Walker(TitleCache& titles, const OrderMap& order, std::vector<Node>& nodes)
      : titles_(titles), order_(order), nodes_(nodes) {}
  // A walk that reads no titles and notes each manuscript's look in
  // `seen`, by its place among the nodes.
  Walker(TitleCache& titles, const OrderMap& order, std::vector<Node>& nodes, std::vector<Seen>& seen)
      : titles_(titles), order_(order), nodes_(nodes), seen_(&seen) {}

  // Walks the open folder `fd` at `path` (taking ownership of `fd`) into
  // the nodes.
  Result<void> walk(int fd, const std::string& path, const std::string& rel) {
    const std::size_t first = nodes_.size();
    if (auto walked = folder(listing(fd, path), path, rel); !walked) return walked;
    if (auto looked = look(); !looked) return looked;
    // Manuscripts gone before their look are no part of the tree; their
    // looks go with them.
    if (seen_) seen_->resize(nodes_.size());
    std::size_t kept = first;
    for (std::size_t i = first; i < nodes_.size(); ++i) {
      if (!nodes_[i].folder && nodes_[i].rel.empty()) continue;
      if (kept != i) {
        nodes_[kept] = std::move(nodes_[i]);
        if (seen_) (*seen_)[kept] = std::move((*seen_)[i]);
      }
      ++kept;
    }
    nodes_.resize(kept);
    if (seen_) seen_->resize(kept);
    return {};
  }

 private:
  // A folder opened and listed: its open listing and the names it holds,
  // or the failure to open or list it.
  struct Listed {
    struct Closer {
      void operator()(DIR* d) const { ::closedir(d); }
    };
    struct Named {
      std::string name;
      unsigned char type;
    };
    std::unique_ptr<DIR, Closer> dir;
    std::vector<Named> names;
    int err = 0;
  };

  // Lists the open folder `fd` at `path`, taking ownership of `fd`.
  static Listed listing(int fd, const std::string& path) {
    Listed out;
    out.dir.reset(::fdopendir(fd));
    if (!out.dir) {
      out.err = errno;
      ::close(fd);
      return out;
    }
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(out.dir.get());
      if (!e) {
        out.err = errno;
        break;
      }
      if (e->d_name[0] == '.') continue;  // hidden, "." and ".." included
      if (!relative(e->d_name)) continue;  // a name no item could address
      out.names.push_back({e->d_name, e->d_type});
    }
    if (g_seam && g_seam->listed) g_seam->listed(path);
    return out;
  }

  // Opens and lists the subfolder `name` of the open folder `dir_fd`.
  static Listed open_and_list(int dir_fd, const std::string& name, const std::string& path) {
    const int child_fd = open_folder(dir_fd, name.c_str());
    if (child_fd < 0) return Listed{{}, {}, errno};
    return listing(child_fd, path);
  }

  Result<void> folder(Listed listed, const std::string& path, const std::string& rel) {
    if (listed.err != 0) return system_error(listed.err);
    const int dir_fd = ::dirfd(listed.dir.get());

    std::vector<Entry> entries;
    entries.reserve(listed.names.size());
    for (auto& named : listed.names) {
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

    // Subfolders are listed ahead, a few side by side, and walked in order.
    std::vector<std::size_t> subfolders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].folder) subfolders.push_back(i);
    }
    std::vector<Listed> ahead;
    std::size_t ahead_from = 0;  // the place in `subfolders` of ahead[0]
    std::size_t next_subfolder = 0;

    std::shared_ptr<const OpenFolder> here;
    for (auto& entry : entries) {
      std::string child_rel = child(rel, entry.name);
      if (entry.folder) {
        const std::size_t k = next_subfolder++;
        if (k >= ahead_from + ahead.size()) {
          ahead_from = k;
          ahead.clear();
          ahead.resize(std::min(kFoldersAhead, subfolders.size() - k));
          in_parallel(ahead.size(), kListingsPerThread, [&](std::size_t j) {
            const std::string& name = entries[subfolders[k + j]].name;
            ahead[j] = open_and_list(dir_fd, name, path + "/" + name);
          });
        }
        Listed& listed_child = ahead[k - ahead_from];
        if (listed_child.err != 0 && !listed_child.dir && vanished(listed_child.err)) continue;
        nodes_.push_back({child_rel, entry.name, true});
        here.reset();  // not held open down a deep tree
        if (auto walked = folder(std::move(listed_child), path + "/" + entry.name, child_rel); !walked) return walked;
        continue;
      }
      if (!here) {
        // The listing's own descriptor closes with it; the looks may come later.
        const int kept = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        if (kept < 0) return system_error(errno);
        here = std::make_shared<const OpenFolder>(kept, path, open_);
      }
      nodes_.push_back({std::move(child_rel), std::string(), false});
      pending_.push_back({here, std::move(entry.name), nodes_.size() - 1});
      if (pending_.size() >= kMostPending || open_ >= kMostOpenFolders) {
        here.reset();
        if (auto looked = look(); !looked) return looked;
      }
    }
    return {};
  }

  // Looks at the pending manuscripts side by side, then reads the titles
  // that changed side by side; a walk that reads no titles notes each look
  // instead. A manuscript that vanished meanwhile keeps an empty path, to be
  // dropped; any other failure fails the walk.
  Result<void> look() {
    struct Look {
      struct stat st{};
      int err = 0;
      bool titled = false;  // the cached title still holds
      std::string key;  // the file's path, the title cache's key
    };
    // The cache is only read while the looks are made side by side.
    std::vector<Look> looks(pending_.size());
    in_parallel(pending_.size(), kLooksPerThread, [&](std::size_t i) {
      const Pending& p = pending_[i];
      Look& look = looks[i];
      if (::fstatat(p.folder->fd(), p.name.c_str(), &look.st, AT_SYMLINK_NOFOLLOW) != 0) {
        look.err = errno;
        return;
      }
      if (seen_) return;
      look.key = p.folder->path() + "/" + p.name;
      auto at = titles_.find(std::string_view(look.key));
      if (at != titles_.end() && at->second.modified_ns == nanoseconds(look.st.st_mtim) &&
          at->second.length == static_cast<std::uint64_t>(look.st.st_size)) {
        nodes_[p.node].title = at->second.title;
        look.titled = true;
      }
    });
    if (seen_) seen_->resize(nodes_.size());
    std::vector<std::pair<std::size_t, CachedTitle*>> unread;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (looks[i].titled) continue;
      if (looks[i].err != 0) {
        if (!vanished(looks[i].err)) return system_error(looks[i].err);
        nodes_[pending_[i].node].rel.clear();
        continue;
      }
      const struct stat& st = looks[i].st;
      if (seen_) {
        (*seen_)[pending_[i].node] = {std::string(), static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim)};
        continue;
      }
      CachedTitle& cached = titles_[std::move(looks[i].key)];
      cached = CachedTitle{nanoseconds(st.st_mtim), static_cast<std::uint64_t>(st.st_size), std::string()};
      unread.emplace_back(i, &cached);
    }
    in_parallel(unread.size(), kReadsPerThread, [&](std::size_t k) {
      const Pending& p = pending_[unread[k].first];
      unread[k].second->title = extract_title_at(p.folder->fd(), p.name.c_str());
    });
    for (const auto& [i, cached] : unread) nodes_[pending_[i].node].title = cached->title;
    pending_.clear();
    return {};
  }

  TitleCache& titles_;
  const OrderMap& order_;
  std::vector<Node>& nodes_;
  std::vector<Seen>* seen_ = nullptr;  // by node, when no titles are read
  std::size_t open_ = 0;  // folders held open for pending looks; outlives them
  std::vector<Pending> pending_;
};

// A root's folder open for its walk (no descriptor while the root is
// offline) and its path.
struct OpenedRoot {
  int fd = -1;
  std::string path;
};

// Opens root `id` for its walk: the folder itself may be reached through a
// link (a Documents folder moved elsewhere); only what lies inside it is not
// followed. `order` receives the writer's order, or `warning` the
// manifest's load error.
Result<OpenedRoot> open_root(Library& library, std::string_view id, OrderMap& order,
                             std::optional<std::string>& warning) {
  auto folder = library.root(id);
  if (!folder) return OpenedRoot{};
  const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OpenedRoot{};
  Descriptor owned(fd);
  auto catalogue = library.catalogue(id);
  if (!catalogue) return catalogue.failure();
  if (auto loaded = catalogue->load()) {
    order = std::move(loaded->manifest.order);
  } else {
    warning = loaded.error();
  }
  return OpenedRoot{owned.release(), folder->native()};
}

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
  return Walker(titles, order, nodes).walk(fd, path.native(), std::string(rel));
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

    OrderMap order;
    auto opened = open_root(*this, mount.id, order, root.warning);
    if (!opened) return opened.failure();
    if (opened->fd < 0) continue;
    if (auto walked = Walker(titles, order, root.nodes).walk(opened->fd, opened->path, ""); !walked) {
      return walked.failure();
    }
    root.online = true;
  }

  std::vector<platform::WatchedRoot> watched;
  watched.reserve(workspace.roots.size());
  for (const Root& root : workspace.roots) watched.push_back({root.path, root.online});
  platform::watch(watched);
  return workspace;
}

Result<std::vector<Seen>> Library::manuscripts(std::string_view id) {
  OrderMap order;
  std::optional<std::string> warning;
  auto opened = open_root(*this, id, order, warning);
  if (!opened) return opened.failure();
  if (opened->fd < 0) return std::vector<Seen>();
  std::vector<Node> nodes;
  std::vector<Seen> seen;
  if (auto walked = Walker(titles, order, nodes, seen).walk(opened->fd, opened->path, ""); !walked) {
    return walked.failure();
  }
  std::vector<Seen> out;
  out.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].folder) continue;
    seen[i].rel = std::move(nodes[i].rel);
    out.push_back(std::move(seen[i]));
  }
  return out;
}

Result<std::vector<std::string>> manuscripts_under(const Workspace& workspace, const Item& item) {
  const auto root = std::find_if(workspace.roots.begin(), workspace.roots.end(),
                                 [&item](const Root& r) { return r.id == item.root; });
  if (root == workspace.roots.end()) return fail(std::string(kUnknownRoot));
  std::vector<std::string> out;
  for (const auto& node : root->nodes) {
    if (node.folder) continue;
    if (within(node.rel, item.rel)) out.push_back(node.rel);
  }
  return out;
}

}  // namespace velloma::library
