#include "outline/search_readers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/in_parallel.hpp"

namespace velloma::search {

namespace {

// Reads go straight to the file's pages in the system's cache (SQLite caps
// the map at what it was built for), so the connection's own cache only
// needs the few pages it writes to, which a reader never does.
constexpr std::string_view kSetUp = "PRAGMA mmap_size=2147418112; PRAGMA cache_size=16";
// A writer searches a few roots, each with its index.
constexpr std::size_t kMostKeptFiles = 4;

Result<FileIdentity> identity_of(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return fail(files::error(errno));
  return FileIdentity{st.st_dev, st.st_ino};
}

struct KeptFile {
  std::string file;
  FileIdentity identity;
  std::vector<sqlite::Database> idle;
  std::uint64_t used = 0;  // when last taken from or given back to
};

class Kept {
 public:
  static Kept& instance() {
    static Kept kept;
    return kept;
  }

  // An idle connection of `file` as `identity` names it. Those of a file
  // the path named before are moved to `closing`.
  std::optional<sqlite::Database> take(const std::string& file, FileIdentity identity,
                                       std::vector<sqlite::Database>& closing) {
    std::lock_guard lock(mutex_);
    KeptFile* kept = find(file);
    if (!kept) return std::nullopt;
    kept->used = ++clock_;
    if (kept->identity != identity) {
      retire(*kept, closing);
      kept->identity = identity;
      return std::nullopt;
    }
    if (kept->idle.empty()) return std::nullopt;
    std::optional<sqlite::Database> db(std::move(kept->idle.back()));
    kept->idle.pop_back();
    return db;
  }

  // Keeps `db` unless its file is no longer the one the path names, or as
  // many are kept as a lookup can use; what is not kept is moved to
  // `closing`.
  void give_back(const std::string& file, FileIdentity identity, sqlite::Database db,
                 std::vector<sqlite::Database>& closing) {
    std::lock_guard lock(mutex_);
    KeptFile* kept = find(file);
    if (!kept) {
      if (files_.size() == kMostKeptFiles) {
        auto oldest = std::min_element(files_.begin(), files_.end(),
                                       [](const KeptFile& a, const KeptFile& b) { return a.used < b.used; });
        retire(*oldest, closing);
        files_.erase(oldest);
      }
      kept = &files_.emplace_back(KeptFile{file, identity, {}, 0});
    }
    kept->used = ++clock_;
    if (kept->identity != identity || kept->idle.size() >= kMostThreads) {
      closing.push_back(std::move(db));
      return;
    }
    kept->idle.push_back(std::move(db));
  }

 private:
  KeptFile* find(const std::string& file) {
    auto at = std::find_if(files_.begin(), files_.end(), [&file](const KeptFile& k) { return k.file == file; });
    return at == files_.end() ? nullptr : &*at;
  }

  static void retire(KeptFile& kept, std::vector<sqlite::Database>& closing) {
    for (auto& db : kept.idle) closing.push_back(std::move(db));
    kept.idle.clear();
  }

  std::mutex mutex_;
  std::vector<KeptFile> files_;
  std::uint64_t clock_ = 0;
};

}  // namespace

Result<Reader> Reader::take(const std::filesystem::path& file) {
  auto before = identity_of(file);
  if (!before) return before.failure();
  std::vector<sqlite::Database> closing;  // closed outside the lock
  if (auto kept = Kept::instance().take(file.native(), *before, closing)) {
    return Reader(file.native(), *before, std::move(*kept));
  }
  auto db = sqlite::Database::open(file, std::chrono::milliseconds(0));
  if (!db) return db.failure();
  if (auto set = db->exec(std::string(kSetUp)); !set) return set.failure();
  Reader reader(file.native(), *before, std::move(*db));
  // A file replaced between the look and the opening: used this once.
  auto after = identity_of(file);
  if (!after || *after != *before) reader.discard();
  return reader;
}

Reader::~Reader() {
  if (!db_) return;
  // A connection left inside a transaction would hold its lock while idle.
  if (!keep_ || sqlite3_get_autocommit(db_->handle()) == 0) return;
  std::vector<sqlite::Database> closing;
  Kept::instance().give_back(file_, identity_, std::move(*db_), closing);
}

}  // namespace velloma::search
