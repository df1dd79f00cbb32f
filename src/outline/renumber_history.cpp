#include "outline/renumber_history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/gzip.hpp"
#include "library/outline_store.hpp"

namespace velloma::folder_tidy {

namespace fs = std::filesystem;

namespace {

// Creates `path` (never over an existing entry) with mode 0600, since it
// holds a copy of the writer's text, and flushes it to disk.
Result<void> write_new_flushed(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(files::error(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(files::error(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(files::error(err));
  }
  if (::close(fd) != 0) return fail(files::error(errno));
  return {};
}

// The path below `root` with "/" between segments; "prefix not found" when
// it does not lie below it.
Result<std::string> relative_text(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return fail(std::string(files::kPrefixNotFound));
    ++p;
  }
  std::string text;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!text.empty()) text += '/';
    text += p->string();
  }
  return text;
}

// Makes the batch's own name durable, so that a backup reported complete
// survives a power loss together with the manuscripts written after it.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<Batch> Batch::create(const fs::path& root) {
  const fs::path history = root / kHistoryFolder;
  struct stat st{};
  if (::lstat(history.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return fail(std::string(outline_store::kInvalidPath));
  }
  std::error_code ec;
  fs::create_directories(history, ec);
  if (ec) return fail(files::error(ec));
  auto dir = temp::Dir::create(history, kBatchPrefix);
  if (!dir) return dir.failure();
  return Batch(std::move(*dir), root);
}

Result<void> Batch::add(const Pending& change) {
  auto compressed = gzip::member(change.old_bytes, kBackupLevel);
  if (!compressed) return compressed.failure();
  const fs::path file = dir_.path() / (std::to_string(files_.size()) + ".gz");
  if (auto written = write_new_flushed(file, *compressed); !written) return written;
  auto rel = relative_text(change.path, root_);
  if (!rel) return rel.failure();
  json::Json record = json::Json::object();
  record["after"] = change.new_revision;
  record["before"] = change.old_revision;
  record["path"] = std::move(*rel);
  files_.push_back(std::move(record));
  return {};
}

Result<void> Batch::finish(const outline_store::Manifest& before) {
  auto manifest = outline_store::write_compact(before);
  if (!manifest) return manifest.failure();
  if (auto written = files::new_bytes(dir_.path() / kManifestCopy, *manifest); !written) return written;
  auto record = json::compact(files_);
  if (!record) return record.failure();
  if (auto written = files::new_bytes(dir_.path() / kFilesRecord, *record); !written) return written;
  dir_.release();
  flush_folder(dir_.path().parent_path());
  return {};
}

}  // namespace velloma::folder_tidy
