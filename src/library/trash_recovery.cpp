// The purge journal and the recovery of purges that a crash interrupted.
//
// The lock is flock, not fcntl or lockf: those belong to the process, so they
// never conflict inside it and vanish at any close of the file, which would
// let a recovery in this process settle a purge that is still running.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "library/entry_moves.hpp"
#include "base/descriptor.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/temp.hpp"
#include "library/trash.hpp"

namespace velloma::trash {

namespace fs = std::filesystem;

namespace {

int lock(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

Result<std::string> read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(files::error(errno));
    }
    if (got == 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(files::error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::fsync(fd) != 0) return fail(files::error(errno));
  return {};
}

// Deletes the entry `name` of the open folder `dir`: a folder with all it
// holds, anything else as one entry. No symbolic link is ever followed, so a
// link staged for purge goes, and what it points to stays.
Result<void> remove_entry(int dir, const char* name) {
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(files::error(errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name, 0) != 0) return fail(files::error(errno));
    return {};
  }
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(files::error(errno));
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    const int saved = errno;
    ::close(fd);
    return fail(files::error(saved));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  if (errno != 0) {
    const int saved = errno;
    ::closedir(listing);
    return fail(files::error(saved));
  }
  for (const auto& n : names) {
    if (auto removed = remove_entry(::dirfd(listing), n.c_str()); !removed) {
      ::closedir(listing);
      return removed;
    }
  }
  ::closedir(listing);
  if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return fail(files::error(errno));
  return {};
}

Result<void> remove_staged(const fs::path& staging, const std::string& key) {
  Descriptor dir(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return fail(files::error(errno));
  return remove_entry(dir.get(), key.c_str());
}

enum class Outcome { settled, skipped };

// One staging folder: settled when its journal is complete, valid and free.
Result<Outcome> recover_one(const outline_store::Catalogue& catalogue, const fs::path& bin,
                            const fs::path& staging) {
  struct stat st{};
  if (::lstat(staging.c_str(), &st) != 0) return fail(files::error(errno));
  if (!S_ISDIR(st.st_mode)) return Outcome::skipped;

  const fs::path journal_path = staging / std::string(kJournalFile);
  if (::lstat(journal_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::skipped;
  Descriptor journal(::open(journal_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (journal.get() < 0) {
    // Gone, or replaced by a link since the look above.
    if (errno == ENOENT || errno == ELOOP) return Outcome::skipped;
    return fail(files::error(errno));
  }
  // A held lock is a purge still running; its folder is not ours to touch.
  if (lock(journal.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Outcome::skipped;
    return fail(std::string(files::kLockIo));
  }
  if (::fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::skipped;
  auto bytes = read_all(journal.get());
  if (!bytes) return bytes.failure();

  // An empty or partial journal belongs to a purge that staged nothing yet.
  const auto entries = read_journal(*bytes);
  if (!entries || entries->empty()) return Outcome::skipped;
  if (!std::all_of(entries->begin(), entries->end(), [](const auto& e) { return valid_key(e.first); })) {
    return Outcome::skipped;
  }
  auto loaded = catalogue.load();
  if (!loaded) return loaded.failure();
  if (auto settled = settle(staging, bin, *entries, loaded->manifest.trash); !settled) return settled.failure();
  return Outcome::settled;  // the lock goes with the descriptor
}

}  // namespace

std::string journal_text(const Journal& journal) {
  json::Json object = json::Json::object();
  for (const auto& [key, rel] : journal) object[key] = rel;
  auto text = json::compact(object);
  return text ? *text : std::string("{}");
}

std::optional<Journal> read_journal(std::string_view bytes) {
  auto value = json::parse(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  Journal out;
  for (const auto& [key, rel] : value->items()) {
    if (!rel.is_string()) return std::nullopt;
    out.emplace(key, rel.get<std::string>());
  }
  return out;
}

Result<PurgeJournal> PurgeJournal::begin(const fs::path& bin, const Journal& journal) {
  auto staging = temp::Dir::create(bin, kPurgePrefix);
  if (!staging) return staging.failure();
  const fs::path path = staging->path() / std::string(kJournalFile);
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(files::error(errno));
  if (lock(fd.get(), LOCK_EX) != 0) {
    return fail(std::string(errno == EWOULDBLOCK ? files::kLockWouldBlock : files::kLockIo));
  }
  if (auto written = write_all(fd.get(), journal_text(journal)); !written) return written.failure();
  staging->release();
  return PurgeJournal(staging->path(), fd.release());
}

PurgeJournal::PurgeJournal(PurgeJournal&& other) noexcept
    : staging_(std::move(other.staging_)), fd_(std::exchange(other.fd_, -1)) {}

PurgeJournal& PurgeJournal::operator=(PurgeJournal&& other) noexcept {
  if (this != &other) {
    close();
    staging_ = std::move(other.staging_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PurgeJournal::~PurgeJournal() { close(); }

void PurgeJournal::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<void> settle(const fs::path& staging, const fs::path& bin, const Journal& journal,
                    const std::map<std::string, std::string>& keep) {
  // A key like "../x" would reach outside the staging folder and the trash.
  for (const auto& entry : journal) {
    if (!valid_key(entry.first)) return fail(std::string(kInvalidTrashEntry));
  }
  for (const auto& [key, rel] : journal) {
    const fs::path staged = staging / key;
    struct stat st{};
    if (::lstat(staged.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return fail(files::error(errno));
    }
    if (auto kept = keep.find(key); kept != keep.end() && kept->second == rel) {
      if (auto back = library::exclusive_move(staged, bin / key); !back) return back;
    } else if (auto removed = remove_staged(staging, key); !removed) {
      return removed;
    }
  }
  if (::unlink((staging / std::string(kJournalFile)).c_str()) != 0) return fail(files::error(errno));
  if (::rmdir(staging.c_str()) != 0) return fail(files::error(errno));
  return {};
}

Result<void> recover(const outline_store::Catalogue& catalogue) {
  auto bin = bin_dir(catalogue.root());
  if (!bin) return bin.failure();
  std::error_code ec;
  fs::directory_iterator listing(*bin, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return fail(files::error(ec));
  }
  std::vector<fs::path> staged;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return fail(files::error(ec));
    // The prefix is ASCII, so comparing bytes is comparing the decoded name.
    if (listing->path().filename().native().starts_with(kPurgePrefix)) staged.push_back(listing->path());
  }
  if (ec) return fail(files::error(ec));
  std::sort(staged.begin(), staged.end());
  for (const auto& staging : staged) {
    if (auto done = recover_one(catalogue, *bin, staging); !done) return done.failure();
  }
  return {};
}

}  // namespace velloma::trash
