// Reading and writing a writer's files. Every overwrite is a compare-and-swap
// against the revision the caller last saw: the target ends up holding either
// the caller's bytes or another writer's, never a mix, and a lost race is
// reported, never hidden. New files are only ever created where nothing exists.
// Every failure leaves as one text; system errors become their display text
// through `error`.
//
// Not promised: durability on storage that ignores fsync; on a file system
// that cannot exchange entries, a foreign write between the last digest check
// and the plain rename is overwritten.
// Threads: no state and no locks; callers serialise writes to one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/temp.hpp"

namespace velloma::files {

inline constexpr std::string_view kNotRegular = "请选择普通文稿文件";
inline constexpr std::string_view kNotUtf8 = "文稿需要采用 UTF-8 编码，请转换后重试";
inline constexpr std::string_view kNoParent = "无父目录";
inline constexpr std::string_view kManuscriptNoParent = "文稿没有父目录";
inline constexpr std::string_view kReadOnly = "READ_ONLY";
inline constexpr std::string_view kConflict = "CONFLICT";
inline constexpr std::string_view kConflictRecovery = "CONFLICT_RECOVERY ";
inline constexpr std::string_view kNameTaken = "无法创建新文稿，请使用未占用的文件名。";
inline constexpr std::string_view kPersistFailed = "failed to persist temporary file: ";
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kOffsetPastEnd = "编辑位置超过文稿末尾";
inline constexpr std::string_view kOffsetOffBoundary = "编辑位置位于无效的字符边界";
// Texts of failures that arise in other modules but belong to the same
// vocabulary of underlying errors.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kLockIo = "lock acquisition failed due to I/O error";
inline constexpr std::string_view kLockWouldBlock = "lock acquisition failed because the operation would block";
inline constexpr std::string_view kPrefixNotFound = "prefix not found";
inline constexpr std::string_view kTimeBeforeEpoch = "second time provided was later than self";
inline constexpr std::string_view kNulInData = "nul byte found in provided data at position: ";

// The display text of an operating-system error: its description, then
// " (os error N)".
std::string error(int errnum);
std::string error(const std::error_code& code);

// Revision: the BLAKE3 digest of the bytes as 64 lower-case hex characters.
std::string digest(std::string_view bytes);

// A manuscript's text exactly as stored; refuses anything but a regular file
// (symbolic links included) and bytes that are not UTF-8.
Result<std::string> read(const std::filesystem::path& path);

// Every byte of any file, following links; for digests of targets and copies.
Result<std::string> read_bytes(const std::filesystem::path& path);

// Every byte left in an open file; the descriptor stays open.
Result<std::string> read_all(int fd);

// The revision of a file's bytes, read in pieces so that large files cost no
// allocation of their size.
Result<std::string> file_digest(const std::filesystem::path& path);

// Creates a file that must not exist yet, durably, with mode 0600.
Result<void> new_bytes(const std::filesystem::path& path, std::string_view bytes);

// The compare-and-swap overwrite of a regular file; returns the new revision.
Result<std::string> replace_bytes(const std::filesystem::path& path, std::string_view expected,
                                  std::string_view bytes);
Result<std::string> replace_binary(const std::filesystem::path& path, std::string_view expected,
                                   std::string_view bytes);

// The atomic swap step of `replace_binary`.
Result<void> commit_temp(temp::File& temp, const std::filesystem::path& target, std::string_view expected,
                         std::string_view bytes);

// Whether the name's extension makes it a manuscript: md, markdown or txt.
bool supported(const std::filesystem::path& path);
// The same for a bare file name, without building a path.
bool supported_name(std::string_view name);

// A free text made fit to be a file or folder name; never empty.
std::string safe_title(std::string_view text);

// One replacement of the page's text, in UTF-16 units of its LF text.
struct Edit {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string text;

  bool operator==(const Edit&) const = default;
};

// Reads an edit from an object with "from", "to" and "text" (other keys
// ignored) or from an array of those three values.
Result<Edit> read_edit(const json::Json& value);
Result<std::vector<Edit>> read_edits(const json::Json& value);

// Byte offsets of ascending UTF-16 offsets of a stored text, counted as the
// page counts them (no byte-order mark, CR LF one unit).
Result<std::vector<std::size_t>> byte_offsets(std::string_view text, const std::vector<std::uint64_t>& offsets);

// A seam for tests: plays another writer around the exchange and a file
// system that cannot exchange entries. Production code never sets it.
struct Seam {
  std::function<void()> before_exchange;
  std::function<void()> after_exchange;
  bool exchange_unsupported = false;
  std::function<void(const std::filesystem::path&)> directory_flushed;
};
void set_seam(Seam* seam);

}  // namespace velloma::files
