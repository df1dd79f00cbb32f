// The disk watcher on Linux: inotify watches on every non-hidden folder of the
// roots and on each root's ".novel" folder, read by one thread that also
// polls an eventfd telling it to stop.
//
// A batch opens with the first event the thread reads and closes a quarter
// second later; if any path of the batch matters, or a root itself was
// deleted, moved or unmounted, or the kernel's queue overflowed, the page gets
// one notice when it closes. Folders that are created or moved in are watched
// at once, with everything inside them; folders moved out are let go, so that
// their later changes are not reported under paths they no longer have.
#include "velm_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "velm.h"

namespace velloma::shim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBatch = std::chrono::milliseconds(250);
constexpr std::string_view kNovel = ".novel";

// Everything that changes a folder's entries or a file's bytes or metadata;
// the self events matter only for roots.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::atomic<std::size_t> g_limit{0};

bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

enum class Kind { root, folder, novel };

struct Folder {
  std::string path;
  Kind kind;
};

class Watcher {
 public:
  // None when the system gives no inotify instance or thread.
  static std::unique_ptr<Watcher> start(const std::vector<std::string>& roots) {
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return nullptr;
    const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop < 0) {
      ::close(inotify);
      return nullptr;
    }
    std::unique_ptr<Watcher> watcher(new Watcher(inotify, stop));
    for (const std::string& root : roots) {
      std::string path = root;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!path.empty()) watcher->roots_.push_back(std::move(path));
    }
    // Watches go on before the thread runs, so that a change made as soon as
    // `velm_watch` returns is already seen.
    watcher->watch_roots();
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    return watcher;
  }

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  ~Watcher() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    ::close(inotify_);
    ::close(stop_);
  }

  std::size_t folders() const { return count_.load(); }

 private:
  Watcher(int inotify, int stop) : inotify_(inotify), stop_(stop) {}

  void watch_roots() {
    for (const std::string& root : roots_) {
      watch_tree(root, Kind::root);
      watch_one(root + "/" + std::string(kNovel), Kind::novel);
    }
  }

  // The watch descriptor, or -1 with errno set.
  int watch_one(const std::string& path, Kind kind) {
    const std::size_t limit = g_limit.load();
    if (limit != 0 && folders_.size() >= limit) {
      errno = ENOSPC;
      return -1;
    }
    // A root may be a link to its folder; inside a root, links are not
    // followed, so no folder is reached twice and no loop is walked.
    const std::uint32_t follow = kind == Kind::root ? 0 : IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(inotify_, path.c_str(), kMask | follow);
    if (wd < 0) return -1;
    auto [at, added] = folders_.try_emplace(wd, Folder{path, kind});
    if (!added) {
      // The same folder reached again, after a move that went unseen in an
      // overflow: its path is the one just found. A root stays a root.
      at->second.path = path;
      if (at->second.kind != Kind::root) at->second.kind = kind;
    }
    count_.store(folders_.size());
    return wd;
  }

  // The folder and every non-hidden folder inside it. Running out of watches
  // ends the walk and keeps what is already watched.
  void watch_tree(const std::string& top, Kind kind) {
    std::vector<std::pair<std::string, Kind>> pending{{top, kind}};
    while (!pending.empty()) {
      auto [dir, dir_kind] = std::move(pending.back());
      pending.pop_back();
      if (watch_one(dir, dir_kind) < 0) {
        if (errno == ENOSPC) return;
        continue;
      }
      DIR* stream = ::opendir(dir.c_str());
      if (!stream) continue;
      while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (hidden(name)) continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat st{};
          folder = ::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) pending.emplace_back(dir + "/" + std::string(name), Kind::folder);
      }
      ::closedir(stream);
    }
  }

  // Lets go of a folder that left its place, and of everything inside it.
  void unwatch_tree(const std::string& path) {
    const std::string inside = path + "/";
    for (auto at = folders_.begin(); at != folders_.end();) {
      const std::string& p = at->second.path;
      if (at->second.kind != Kind::root && (p == path || p.starts_with(inside))) {
        ::inotify_rm_watch(inotify_, at->first);
        at = folders_.erase(at);
      } else {
        ++at;
      }
    }
    count_.store(folders_.size());
  }

  // Keeps the watches in step with the event and answers whether the page
  // should hear of it.
  bool handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Folders created meanwhile may have gone unseen.
      watch_roots();
      return true;
    }
    auto at = folders_.find(event.wd);
    if (at == folders_.end()) return false;
    const Kind kind = at->second.kind;
    if (event.mask & IN_IGNORED) {
      folders_.erase(at);
      count_.store(folders_.size());
      return false;
    }
    if (event.mask & IN_UNMOUNT) return true;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return kind == Kind::root;

    const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
    const std::string path = name.empty() ? at->second.path : at->second.path + "/" + std::string(name);
    if ((event.mask & IN_ISDIR) && !name.empty() && kind != Kind::novel) {
      if (event.mask & IN_MOVED_FROM) unwatch_tree(path);
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (!hidden(name)) {
          watch_tree(path, Kind::folder);
        } else if (kind == Kind::root && name == kNovel) {
          watch_one(path, Kind::novel);
        }
      }
    }
    return path_matters(path);
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    // The open batch: when it closes, and whether it holds a change that
    // matters.
    bool open = false;
    Clock::time_point closes;
    bool notice = false;
    for (;;) {
      int timeout = -1;
      if (open) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(closes - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
      }
      pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      const auto now = Clock::now();
      if (open && now >= closes) {
        if (notice) velm_disk_changed();
        open = false;
        notice = false;
      }
      if (!(fds[1].revents & POLLIN)) continue;
      // One read per wake-up, so that a flood of events cannot hold a batch
      // open past its quarter second.
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (!open) {
          open = true;
          closes = now + kBatch;
        }
        if (handle(*event)) notice = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  const int inotify_;
  const int stop_;
  std::vector<std::string> roots_;
  // Touched by `start` before the thread runs, then by the thread alone.
  std::unordered_map<int, Folder> folders_;
  std::atomic<std::size_t> count_{0};
  std::thread thread_;
};

// The last list handed over ("none" before the first and for a text that is
// not an array of strings) and the watcher running on it.
struct WatchState {
  std::mutex lock;
  std::optional<std::vector<std::string>> watched;
  std::unique_ptr<Watcher> watcher;
  unsigned long restarts = 0;
};

WatchState& watch_state() {
  // Never destroyed, so that a watcher still running at exit meets no
  // destroyed state.
  static WatchState* state = new WatchState;
  return *state;
}

std::optional<std::vector<std::string>> read_roots(const char* text) {
  if (!text) return std::nullopt;
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> roots;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    roots.push_back(item.get<std::string>());
  }
  return roots;
}

}  // namespace

bool path_matters(std::string_view path) {
  if (path.find("/.velloma/") != std::string_view::npos) return false;
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (path.find("/.novel/") != std::string_view::npos && last != "manifest.json") return false;
  return !hidden(last);
}

unsigned long watch_restarts() {
  WatchState& state = watch_state();
  std::lock_guard hold(state.lock);
  return state.restarts;
}

std::size_t watched_folders() {
  WatchState& state = watch_state();
  std::lock_guard hold(state.lock);
  return state.watcher ? state.watcher->folders() : 0;
}

void set_watch_limit(std::size_t limit) { g_limit.store(limit); }

}  // namespace velloma::shim

extern "C" void velm_watch(const char* roots_json) {
  using namespace velloma::shim;
  try {
    auto roots = read_roots(roots_json);
    WatchState& state = watch_state();
    std::lock_guard hold(state.lock);
    if (roots == state.watched) return;
    state.watcher.reset();
    state.watched = std::move(roots);
    ++state.restarts;
    // A watcher that cannot start leaves none, while the list is kept, so
    // the same list is not tried again until it changes.
    if (state.watched && !state.watched->empty()) state.watcher = Watcher::start(*state.watched);
  } catch (...) {
  }
}
