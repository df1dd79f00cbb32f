#include "library/titles.hpp"

#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"

namespace velloma::library {

namespace {

constexpr std::size_t kBufferSize = 8 * 1024;
using utf8::kByteOrderMark;

std::string_view first_scalars(std::string_view text, std::size_t count) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  for (std::size_t n = 0; n < count && at < length; ++n) U8_FWD_1(s, at, length);
  return text.substr(0, static_cast<std::size_t>(at));
}

// The title a line gives, or none when it is blank.
std::optional<std::string> title_of_line(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  line = utf8::trim(line);
  if (line.empty()) return std::nullopt;
  // Only the first two heading levels: a deeper heading keeps its marks.
  if (line.starts_with("## ")) {
    line.remove_prefix(3);
  } else if (line.starts_with("# ")) {
    line.remove_prefix(2);
  }
  return std::string(first_scalars(utf8::trim_front(line), kTitleLength));
}

// Reads line after line until the first non-blank one.
std::string title_from(int fd) {
  char buffer[kBufferSize];
  std::size_t at = 0;
  std::size_t end = 0;
  std::string line;
  for (;;) {
    line.clear();
    for (;;) {
      if (at == end) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        at = 0;
        end = static_cast<std::size_t>(n);
      }
      const void* newline = std::memchr(buffer + at, '\n', end - at);
      const std::size_t stop = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - buffer) + 1 : end;
      line.append(buffer + at, stop - at);
      at = stop;
      if (newline) break;
    }
    if (line.empty() || !utf8::valid(line)) return {};
    if (auto title = title_of_line(line)) return std::move(*title);
  }
}

std::string title_of_open(int fd) {
  if (fd < 0) return {};
  std::string title = title_from(fd);
  ::close(fd);
  return title;
}

}  // namespace

// Non-blocking and without following a link: a name swapped for a pipe or a
// link while the tree is walked must not hang the library lock or lead out of
// the root.
std::string extract_title(const std::filesystem::path& file) {
  return title_of_open(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

std::string extract_title_at(int folder_fd, const char* name) {
  return title_of_open(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace velloma::library
