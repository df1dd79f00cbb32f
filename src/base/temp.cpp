/*
 * Creates uniquely named files and folders and ties their removal to the lifetime of a File or
 * Dir. Both draw random names until the system accepts one as new, then hold the path with an
 * ownership flag that decides whether discard deletes it. Moving an object passes that flag on, so
 * only one object deletes a given name. The random source is shared by the whole process behind
 * one mutex.
 */
#include "base/temp.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/files.hpp"

namespace velloma::temp {

namespace {

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

RandomSource& source() {
  static RandomSource s;
  return s;
}

std::uint32_t system_random() {
  std::uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
  }
  return value;
}

// Enough attempts that only a broken random source or a full directory fails.
constexpr int kCreateAttempts = 1 << 12;

}  // namespace

void set_random_source(RandomSource s) {
  std::lock_guard lock(source_mutex());
  source() = std::move(s);
}

std::string random_suffix(std::size_t count) {
  // Held for the whole suffix, so a replacement source must not call back into random_suffix or
  // set_random_source.
  std::lock_guard lock(source_mutex());
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t r = source() ? source()() : system_random();
    // With 62 characters, a value of 63 leaves 1 and gives 'B'.
    out.push_back(kAlphabet[r % kAlphabet.size()]);
  }
  return out;
}

Result<File> File::create(const std::filesystem::path& dir, std::string_view prefix) {
  int last_error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto path = dir / (std::string(prefix) + random_suffix(6));
    // O_EXCL makes creation the test for a free name: an existing file or link gives EEXIST, never
    // an opened file. Only that error is worth another name; others end the loop.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return File(std::move(path), fd);
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  return fail(files::error(last_error));
}

File::File(File&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_), owned_(other.owned_) {
  // The moved-from object still runs its destructor, which must neither close the descriptor nor
  // delete the file.
  other.fd_ = -1;
  other.owned_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    owned_ = other.owned_;
    other.fd_ = -1;
    other.owned_ = false;
  }
  return *this;
}

File::~File() { discard(); }

Result<void> File::write_all_and_flush(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(files::error(errno));
    }
    // A write may take only part of the bytes, so the next one continues after those already
    // written.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd_) != 0) return fail(files::error(errno));
  return {};
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The descriptor stays open until close or the destructor.
void File::release() { owned_ = false; }

void File::discard() {
  close();
  if (owned_ && !path_.empty()) ::unlink(path_.c_str());
  owned_ = false;
}

Result<Dir> Dir::create(const std::filesystem::path& dir, std::string_view prefix, std::size_t random_chars) {
  int last_error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto path = dir / (std::string(prefix) + random_suffix(random_chars));
    if (::mkdir(path.c_str(), 0777) == 0) return Dir(std::move(path));
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  return fail(files::error(last_error));
}

Dir::Dir(Dir&& other) noexcept : path_(std::move(other.path_)), owned_(other.owned_) { other.owned_ = false; }

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    // What this object held is removed before it takes over the other folder.
    discard();
    path_ = std::move(other.path_);
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

Dir::~Dir() { discard(); }

void Dir::discard() {
  // remove_all never follows a symbolic link out of the folder.
  std::error_code ignored;
  // Errors are dropped because this also runs in the destructor; a folder that cannot be fully
  // removed stays behind.
  if (owned_ && !path_.empty()) std::filesystem::remove_all(path_, ignored);
  owned_ = false;
}

}  // namespace velloma::temp
