// Temporary files and folders beside their target. Names begin with a dot (so
// the tree walk and the disk watcher never show them) and end in random
// characters from A-Z, a-z and 0-9. A file is created exclusively with mode
// 0600 and deleted when its owner goes away, unless it was persisted or kept on
// purpose; a folder likewise, with everything in it.
//
// Threads: the random source is process-wide; swap it only in tests, before
// other threads use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::temp {

inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Returns a random number; only its value modulo the alphabet's size is used.
using RandomSource = std::function<std::uint32_t()>;

// Replaces the random source; an empty function restores the system's.
void set_random_source(RandomSource source);

// `count` random characters of the alphabet.
std::string random_suffix(std::size_t count);

class File {
 public:
  // Creates `dir`/`prefix` + six random characters, retrying on a name clash.
  static Result<File> create(const std::filesystem::path& dir, std::string_view prefix = ".tmp");

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // Writes every byte, then flushes data and metadata to the device.
  Result<void> write_all_and_flush(std::string_view bytes);

  void close();
  // The name now belongs to someone else (renamed into place, or kept for
  // recovery); nothing is deleted.
  void release();

 private:
  File(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;
};

// A folder for staging work that enters the library in one rename. Created
// with mode 0777 before the process mask, since once moved into place it is a
// writer's folder like any other.
class Dir {
 public:
  // Creates `dir`/`prefix` + `random_chars` random characters, retrying on a
  // name clash.
  static Result<Dir> create(const std::filesystem::path& dir, std::string_view prefix, std::size_t random_chars = 6);

  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  const std::filesystem::path& path() const { return path_; }

  // The folder has been moved away or is kept on purpose; nothing is removed.
  void release() { owned_ = false; }

 private:
  explicit Dir(std::filesystem::path path) : path_(std::move(path)) {}
  void discard();

  std::filesystem::path path_;
  bool owned_ = true;
};

}  // namespace velloma::temp
