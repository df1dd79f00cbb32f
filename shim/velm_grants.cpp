// Folder grants on Linux. There are no security-scoped bookmarks, so a
// bookmark is the folder's own record {path, dev, ino}, and an open grant is
// an O_PATH descriptor of the folder held in the grant table. The answers are
// what actually happened: a folder that cannot be opened is not granted.
//
// A record is no permission here, only a note of which folder was chosen.
// The settings name each root's folder and a record never overrules them: a
// record that does not read, or that names another folder (the settings
// failed to save after it was written, or the data folder came from another
// machine), is stale rather than a refusal, since nothing the writer can see
// would ever mend it. Restoring answers whether the folder opens at the path
// asked, and a stale record is written afresh for it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/temp.hpp"
#include "velm.h"

namespace {

namespace fs = std::filesystem;
namespace json = velloma::json;

struct Bookmark {
  std::string path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

// Path text → O_PATH descriptor of the folder; an entry exists only while the
// descriptor is open.
struct Grants {
  std::mutex lock;
  std::map<std::string, int> open;
};

Grants& grants() {
  // Never destroyed: grants live for the life of the process.
  static Grants* table = new Grants;
  return *table;
}

// The folder opened for reference only, or -1. O_PATH needs no permission on
// the folder itself, only that it exists and its parents can be searched.
int open_folder(const char* folder) { return ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The path with "." and ".." removed, separators collapsed and no trailing
// separator, so that two spellings of one folder compare equal.
std::string standardised(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The folder a path leads to, links followed; empty when it leads nowhere.
std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  return ec ? std::string() : out.string();
}

// Whether the recorded path and the asked one name the same folder.
bool same_folder(const std::string& recorded, const std::string& asked) {
  if (standardised(recorded) == standardised(asked)) return true;
  const std::string target = canonical(asked);
  return !target.empty() && target == canonical(recorded);
}

bool missing(const char* file) {
  struct stat st{};
  return ::lstat(file, &st) != 0 && errno == ENOENT;
}

// The record, or none when its file does not read as one.
std::optional<Bookmark> read_bookmark(const char* file) {
  auto bytes = velloma::files::read_bytes(file);
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value) return std::nullopt;
  auto fields = velloma::json_read::fields(*value, "bookmark", {"path", "dev", "ino"}, 3);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  if (!f[0] || !f[1] || !f[2]) return std::nullopt;
  auto path = velloma::json_read::string(*f[0]);
  auto dev = velloma::json_read::u64(*f[1]);
  auto ino = velloma::json_read::u64(*f[2]);
  if (!path || !dev || !ino) return std::nullopt;
  return Bookmark{std::move(*path), *dev, *ino};
}

// Atomic: a temporary file beside the bookmark, flushed, then renamed over it.
bool write_bookmark(const char* file, const Bookmark& bookmark) {
  json::Json value = json::Json::object();
  value["path"] = bookmark.path;
  value["dev"] = bookmark.dev;
  value["ino"] = bookmark.ino;
  auto text = json::compact(value);
  if (!text) return false;
  fs::path target(file);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  auto temp = velloma::temp::File::create(dir);
  if (!temp || !temp->write_all_and_flush(*text)) return false;
  temp->close();
  if (::rename(temp->path().c_str(), target.c_str()) != 0) return false;
  temp->release();
  // The rename is what makes the bookmark exist; make it durable.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace

extern "C" int velm_remember_path(const char* folder, const char* bookmark) {
  try {
    struct stat st{};
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return write_bookmark(bookmark, Bookmark{folder, st.st_dev, st.st_ino}) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int velm_restore_path(const char* folder, const char* bookmark) {
  try {
    // No record at all: the folder was never chosen, so nothing is granted.
    if (missing(bookmark)) return 0;
    const int fd = open_folder(folder);
    if (fd < 0) return 0;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return 0;
    }
    const auto saved = read_bookmark(bookmark);
    const bool stale =
        !saved || st.st_dev != saved->dev || st.st_ino != saved->ino || !same_folder(saved->path, folder);
    {
      Grants& table = grants();
      std::lock_guard hold(table.lock);
      if (!table.open.try_emplace(folder, fd).second) ::close(fd);
    }
    if (stale) velm_remember_path(folder, bookmark);
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" void velm_release_path(const char* folder) {
  try {
    Grants& table = grants();
    std::lock_guard hold(table.lock);
    auto at = table.open.find(folder);
    if (at == table.open.end()) return;
    ::close(at->second);
    table.open.erase(at);
  } catch (...) {
  }
}
