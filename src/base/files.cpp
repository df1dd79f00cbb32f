/*
 * Reads and writes whole files, and turns names, titles and edit positions from the page into
 * forms the file system and the stored text can use. New contents go to a temporary file in the
 * target's own directory, are flushed, and then take the target's name in a single rename. An
 * overwrite compares digests before the swap and again on the file that was swapped out, which is
 * how it notices a writer who came in between. The directory is flushed last, once the name is in
 * place.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>

#include "base/digest.hpp"
#include "base/json_read.hpp"
#include "base/utf8.hpp"

namespace velloma::files {

namespace fs = std::filesystem;

namespace {

// Not owned: `set_seam` keeps only the pointer, so a seam must live until another pointer or null
// is set. Null is the normal state, so each use tests it first.
Seam* g_seam = nullptr;

std::string owned(std::string_view fixed) { return std::string(fixed); }

// System calls stop at the first NUL, so a path holding "a", NUL, "b" would act on the file "a"
// instead.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// The directory a new or replaced file lives in; none for the root itself.
std::optional<fs::path> parent_of(const fs::path& path) {
  // "/" has no relative part and yields nothing; "notes.md" has an empty parent, which becomes "."
  // so that it can be opened as a directory.
  if (!path.has_relative_path()) return std::nullopt;
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes a rename or creation inside the directory durable. Failures are not
// reported: the caller's write has already happened and cannot be undone.
void flush_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (flushed && g_seam && g_seam->directory_flushed) g_seam->directory_flushed(dir);
}

Result<struct stat> link_status(const fs::path& path) {
  if (has_nul(path)) return fail(owned(kNulInPath));
  struct stat st{};
  // `lstat` does not follow a link at the final name, so a link reports itself and fails the
  // callers' regular-file test.
  if (::lstat(path.c_str(), &st) != 0) return fail(error(errno));
  return st;
}

int exchange(const fs::path& a, const fs::path& b) {
  if (g_seam && g_seam->exchange_unsupported) return EINVAL;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return errno;
  return 0;
}

// The answers meaning the file system cannot exchange entries at all.
bool exchange_unsupported(int err) { return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

bool revision_is(const fs::path& path, std::string_view expected) {
  // A file that cannot be read counts as a different revision.
  auto revision = file_digest(path);
  return revision && *revision == expected;
}

// Reads a whole file through `sink`, a piece at a time.
template <class Sink>
Result<void> read_pieces(const fs::path& path, Sink&& sink) {
  if (has_nul(path)) return fail(owned(kNulInPath));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error(errno));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because `close` may change errno.
      const int err = errno;
      ::close(fd);
      return fail(error(err));
    }
    if (n == 0) break;
    // The view points into a buffer the next read overwrites, so a sink must use or copy the bytes
    // before it returns.
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return {};
}

}  // namespace

void set_seam(Seam* seam) { g_seam = seam; }

std::string error(int errnum) {
  // Gives null for a number it does not know. For 2 the whole text is "No such file or directory
  // (os error 2)".
  const char* description = ::strerrordesc_np(errnum);
  std::string out = description ? description : "Unknown error " + std::to_string(errnum);
  return out + " (os error " + std::to_string(errnum) + ")";
}

std::string error(const std::error_code& code) {
  // Only these categories carry errno values here; another category's number would be given the
  // wrong description.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return error(code.value());
  }
  return code.message();
}

std::string digest(std::string_view bytes) { return digest::hex(bytes); }

Result<std::string> read_bytes(const fs::path& path) {
  std::string out;
  std::error_code ignored;
  // The size is only a hint for the allocation: if it cannot be had, or the file grows meanwhile,
  // the loop still reads to the end.
  if (const auto size = fs::file_size(path, ignored); !ignored) out.reserve(size);
  auto done = read_pieces(path, [&](std::string_view piece) { out.append(piece); });
  if (!done) return done.failure();
  return out;
}

Result<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<std::string> file_digest(const fs::path& path) {
  digest::Hasher hasher;
  auto done = read_pieces(path, [&](std::string_view piece) { hasher.update(piece); });
  if (!done) return done.failure();
  return hasher.hex();
}

Result<std::string> read(const fs::path& path) {
  auto st = link_status(path);
  if (!st) return st.failure();
  if (!S_ISREG(st->st_mode)) return fail(owned(kNotRegular));
  auto bytes = read_bytes(path);
  if (!bytes) return bytes.failure();
  if (!utf8::valid(*bytes)) return fail(owned(kNotUtf8));
  return bytes;
}

Result<void> new_bytes(const fs::path& path, std::string_view bytes) {
  auto dir = parent_of(path);
  if (!dir) return fail(owned(kNoParent));
  if (has_nul(path)) return fail(owned(kNulInPath));
  auto temp = temp::File::create(*dir);
  if (!temp) return temp.failure();
  if (auto written = temp->write_all_and_flush(bytes); !written) return written.failure();
  temp->close();
  // RENAME_NOREPLACE joins the existence check and the rename in one step, so a file that appears
  // at the last moment makes this fail instead of being overwritten.
  if (::renameat2(AT_FDCWD, temp->path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(std::string(kNameTaken) + error(errno));
  }
  temp->release();
  // Without this the new name may not survive a power loss although the
  // caller was told the file exists.
  flush_directory(*dir);
  return {};
}

Result<std::string> replace_bytes(const fs::path& path, std::string_view expected, std::string_view bytes) {
  auto st = link_status(path);
  if (!st) return st.failure();
  if (!S_ISREG(st->st_mode)) return fail(owned(kNotRegular));
  return replace_binary(path, expected, bytes);
}

Result<std::string> replace_binary(const fs::path& path, std::string_view expected, std::string_view bytes) {
  auto lst = link_status(path);
  if (!lst) return lst.failure();
  if (!S_ISREG(lst->st_mode)) return fail(owned(kNotRegular));

  const std::string revision = digest(bytes);
  if (revision == expected) {
    // Nothing to write, so a read-only file saves fine; the target must still
    // be the state the caller saw.
    auto current = file_digest(path);
    if (!current) return current.failure();
    if (*current != expected) return fail(owned(kConflict));
    return revision;
  }

  auto dir = parent_of(path);
  if (!dir) return fail(owned(kManuscriptNoParent));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(error(errno));
  // Refused only when owner, group and others all lack the write bit, as with 0444. The test is
  // needed because a rename asks for write access to the directory, not to the file it replaces.
  if ((st.st_mode & 0222) == 0) return fail(owned(kReadOnly));

  auto temp = temp::File::create(*dir);
  if (!temp) return temp.failure();
  // The temporary file becomes the target, so it must carry the target's mode: 0640 stays 0640.
  if (::fchmod(temp->fd(), st.st_mode & 07777) != 0) return fail(error(errno));
  if (auto written = temp->write_all_and_flush(bytes); !written) return written.failure();

  // Checked after the new bytes are written and flushed, which may take long, so that little time
  // is left for another writer before the exchange.
  auto current = file_digest(path);
  if (!current) return current.failure();
  if (*current != expected) return fail(owned(kConflict));

  if (g_seam && g_seam->before_exchange) g_seam->before_exchange();
  if (auto committed = commit_temp(*temp, path, expected, bytes); !committed) return committed.failure();
  flush_directory(*dir);
  return revision;
}

Result<void> commit_temp(temp::File& temp, const fs::path& target, std::string_view expected,
                         std::string_view bytes) {
  temp.close();
  if (has_nul(temp.path()) || has_nul(target)) return fail(owned(kNulInPath));

  // On success both files still exist with their names swapped: the target has our bytes and the
  // temporary name has the file they displaced, ready to be checked.
  const int err = exchange(temp.path(), target);
  if (err == 0) {
    if (g_seam && g_seam->after_exchange) g_seam->after_exchange();
    // The temporary name now holds what the target held a moment ago.
    if (revision_is(temp.path(), expected)) return {};
    // Another writer got in between the last check and the exchange: put its
    // file back, but only while the target still holds exactly our bytes.
    auto now = read_bytes(target);
    // Say the caller expected A and another writer saved X. The target now holds our bytes and the
    // temporary name X; exchanging again returns X to its place, and the caller gets a plain
    // conflict. If the target has changed once more, it is left as it is.
    if (now && *now == bytes && exchange(temp.path(), target) == 0) return fail(owned(kConflict));
    temp.release();
    // The other writer's bytes are under the temporary name here, so the message ends with that
    // path.
    return fail(owned(kConflictRecovery) + (target.parent_path() / temp.path().filename()).string());
  }

  // Errors such as a missing target or denied access end here; only a file system without exchange
  // goes on to the plain rename.
  if (!exchange_unsupported(err)) return fail(error(err));

  // No atomic exchange here: check once more and rename over the target.
  auto st = link_status(target);
  // Looked at again, since the target may have become a link or a directory after the caller's
  // check.
  if (!st) return st.failure();
  if (!S_ISREG(st->st_mode)) return fail(owned(kNotRegular));
  auto current = file_digest(target);
  if (!current) return current.failure();
  if (*current != expected) return fail(owned(kConflict));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return fail(owned(kPersistFailed) + error(errno));
  temp.release();
  return {};
}

bool supported(const fs::path& path) { return supported_name(path.filename().native()); }

bool supported_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  const auto dot = name.rfind('.');
  // A leading dot alone makes a hidden name, not an extension, so ".md" is refused while "a.b.MD"
  // passes by its last dot.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || !utf8::valid(extension)) return false;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "md" || lower == "markdown" || lower == "txt";
}

std::string safe_title(std::string_view raw) {
  std::u32string title = utf8::to_utf32(raw);
  // Counts code points, so no character is cut in half, and the result takes at most 208 bytes of
  // UTF-8. Cutting before trimming also removes a space or dot the cut leaves at the end.
  if (title.size() > 52) title.resize(52);
  for (char32_t& c : title) {
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control || std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos) c = U' ';
  }
  const auto trimmed = [](char32_t c) {
    // Dots go from both ends, so a title cannot become "..", or a hidden name: ".a/b." gives "a
    // b", while "..." leaves nothing and takes the fallback.
    return c == U'.' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
  };
  std::size_t begin = 0;
  std::size_t end = title.size();
  while (begin < end && trimmed(title[begin])) ++begin;
  while (end > begin && trimmed(title[end - 1])) --end;
  if (begin == end) return "无题";
  return utf8::from_utf32(std::u32string_view(title).substr(begin, end - begin));
}

Result<Edit> read_edit(const json::Json& value) {
  auto found = json_read::fields(value, "Edit", {"from", "to", "text"}, 3);
  if (!found) return found.failure();
  const auto& f = *found;
  // The slots follow the order of the names passed above, and an empty one means the value was
  // absent; the first one missing is the one reported.
  if (!f[0]) return fail(json_read::missing_field("from"));
  if (!f[1]) return fail(json_read::missing_field("to"));
  if (!f[2]) return fail(json_read::missing_field("text"));
  auto from = json_read::u64(*f[0]);
  if (!from) return from.failure();
  auto to = json_read::u64(*f[1]);
  if (!to) return to.failure();
  auto text = json_read::string(*f[2]);
  if (!text) return text.failure();
  return Edit{*from, *to, std::move(*text)};
}

Result<std::vector<Edit>> read_edits(const json::Json& value) { return json_read::list(value, read_edit); }

// One pass serves the whole list, because `byte` and `units` carry over from one offset to the
// next. For "a", CR LF, a four-byte emoji and "b", the offsets 1, 2 and 4 give bytes 1, 3 and 7;
// offset 3 falls inside the emoji and fails. A repeated offset gives the same byte again.
Result<std::vector<std::size_t>> byte_offsets(std::string_view text, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::size_t> out;
  out.reserve(offsets.size());
  // With a byte-order mark, offset 0 is byte 3, so an insertion at the start lands after the mark.
  std::size_t byte = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t units = 0;
  for (const std::uint64_t wanted : offsets) {
    while (units < wanted) {
      // Reached only when more units are wanted than the text has: for "ab", offset 2 is accepted
      // as the end and 3 fails.
      if (byte >= text.size()) return fail(owned(kOffsetPastEnd));
      const auto lead = static_cast<unsigned char>(text[byte]);
      if (lead == '\r' && byte + 1 < text.size() && text[byte + 1] == '\n') {
        byte += 2;
        units += 1;
      } else {
        byte += utf8::sequence_length(lead);
        // A lead byte from 0xF0 starts a four-byte sequence, a code point above U+FFFF, which
        // UTF-16 writes as two units.
        units += lead >= 0xF0 ? 2 : 1;
      }
    }
    // Past the wanted offset: it lies inside a surrogate pair, or below the
    // previous offset of the list.
    if (units != wanted) return fail(owned(kOffsetOffBoundary));
    out.push_back(byte);
  }
  return out;
}

}  // namespace velloma::files
