#include "library/entry_moves.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/descriptor.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"

namespace velloma::library {

namespace fs = std::filesystem;

namespace {

CopySeam* g_seam = nullptr;

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

Failure system_error(int err) { return fail(files::error(err)); }

// Large enough that the hasher works on many chunks at once.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Files at least this large have their two digests taken on two threads.
constexpr off_t kParallelDigestSize = 1 << 20;

// Streams the whole file from its start, whatever its read position.
Result<std::string> digest_with(int fd, std::vector<char>& buffer) {
  digest::Hasher hasher;
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) return hasher.hex();
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += n;
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Answers meaning copy_file_range cannot serve this pair of files at all, as
// opposed to an error while reading or writing. EPERM is what some sandboxes
// answer for a system call they do not know.
bool copy_range_unsupported(int err) {
  return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EPERM || err == EBADF;
}

// Walks a tree with descriptors relative to their folder, so that no path is
// resolved twice: a folder swapped for a symbolic link while the copy runs is
// refused rather than followed out of the tree.
class Copier {
 public:
  Result<void> entry(int from_dir, const char* from_name, int to_dir, const char* to_name, const fs::path& to_path,
                     bool& created) {
    struct stat st{};
    if (::fstatat(from_dir, from_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return system_error(errno);
    if (S_ISREG(st.st_mode)) return file(from_dir, from_name, to_dir, to_name, to_path, created);
    if (S_ISDIR(st.st_mode)) return folder(from_dir, from_name, to_dir, to_name, to_path, created);
    return fail(std::string(kUnsupportedLink));
  }

 private:
  Result<void> file(int from_dir, const char* from_name, int to_dir, const char* to_name, const fs::path& to_path,
                    bool& created) {
    // Non-blocking, so that a name swapped for a pipe cannot hang the copy.
    Descriptor in(::openat(from_dir, from_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.ok()) return system_error(errno);
    struct stat st{};
    if (::fstat(in.get(), &st) != 0) return system_error(errno);
    if (!S_ISREG(st.st_mode)) return fail(std::string(kUnsupportedLink));

    Descriptor out(::openat(to_dir, to_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return system_error(errno);
    created = true;
    if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    // After the data: writing may clear set-id bits.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return system_error(errno);
    if (g_seam && g_seam->after_file_copied) g_seam->after_file_copied(to_path);

    // The two digests are independent reads: for a large file, taking them
    // side by side halves what the verification costs.
    std::future<Result<std::string>> source_digest;
    if (st.st_size >= kParallelDigestSize) {
      source_digest = std::async(std::launch::async, [fd = in.get()] {
        std::vector<char> buffer(kBufferSize);
        return digest_with(fd, buffer);
      });
    }
    auto copy = digest_of(out.get());
    auto source = source_digest.valid() ? source_digest.get() : digest_of(in.get());
    if (!source) return source.failure();
    if (!copy) return copy.failure();
    if (*source != *copy) return fail(std::string(kCopyDiffers));
    return {};
  }

  Result<void> folder(int from_dir, const char* from_name, int to_dir, const char* to_name, const fs::path& to_path,
                      bool& created) {
    const int source_fd = ::openat(from_dir, from_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (source_fd < 0) return system_error(errno);
    DIR* listing = ::fdopendir(source_fd);
    if (!listing) {
      const int err = errno;
      ::close(source_fd);
      return system_error(err);
    }
    const auto close_listing = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(close_listing)> owned_listing(listing, close_listing);

    if (::mkdirat(to_dir, to_name, 0777) != 0) return system_error(errno);
    created = true;
    Descriptor target(::openat(to_dir, to_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.ok()) return system_error(errno);

    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(listing);
      if (!e) {
        if (errno != 0) return system_error(errno);
        return {};
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      bool ignored = false;
      auto copied = entry(::dirfd(listing), e->d_name, target.get(), e->d_name, to_path / e->d_name, ignored);
      if (!copied) return copied;
    }
  }

  // Clone where the file system shares extents, else let the kernel copy,
  // else copy through user space.
  Result<void> copy_data(int in, int out) {
    if (!(g_seam && g_seam->no_clone) && ::ioctl(out, FICLONE, in) == 0) return {};
    if (!(g_seam && g_seam->no_copy_range)) {
      std::size_t copied = 0;
      for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
          copied += static_cast<std::size_t>(n);
          continue;
        }
        if (n == 0 && copied > 0) return {};
        // Some file systems answer 0 before the end of a file they cannot
        // serve; the plain copy below finds the true end.
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (copied == 0 && copy_range_unsupported(errno)) break;
        return system_error(errno);
      }
    }
    for (;;) {
      const ssize_t n = ::read(in, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_error(errno);
      }
      if (n == 0) return {};
      if (!write_all(out, buffer_.data(), static_cast<std::size_t>(n))) return system_error(errno);
    }
  }

  Result<std::string> digest_of(int fd) { return digest_with(fd, buffer_); }

  std::vector<char> buffer_ = std::vector<char>(kBufferSize);
};

}  // namespace

void set_copy_seam(CopySeam* seam) { g_seam = seam; }

Result<void> exclusive_move(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(std::string(files::kNulInPath));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return system_error(errno);
  return {};
}

Result<void> copy_verified(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(std::string(files::kNulInPath));
  Copier copier;
  bool created = false;
  auto copied = copier.entry(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), to, created);
  if (!copied && created) {
    // Only what this call created: `to` did not exist before it.
    std::error_code ignored;
    fs::remove_all(to, ignored);
  }
  return copied;
}

}  // namespace velloma::library
