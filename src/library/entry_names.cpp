/*
 * Validates relative paths and names, finds free names in a folder, and cuts, joins and compares
 * paths as plain text. `name` relies on `relative`, which splits at "/" and puts every segment
 * through `plain_segment`. The helpers from `child` on do no validation of their own, and only
 * `unique` looks at the disk.
 */
#include "library/entry_names.hpp"

#include <sys/stat.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "base/utf8.hpp"

namespace velloma::library {

namespace {

std::string owned(std::string_view fixed) { return std::string(fixed); }

// NUL falls in the first range, so an accepted path cannot be cut short when it is later passed on
// as a C string.
bool control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }


// One segment of a relative path, valid UTF-8 already.
bool plain_segment(std::string_view segment) {
  // Refusing a leading dot also refuses "." and "..", which is what keeps a path from climbing.
  if (segment.empty() || segment.front() == '.') return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(segment.data());
  const auto length = static_cast<std::int32_t>(segment.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Whole characters are decoded because single bytes would mislead: "À" is C3 80, and its
    // second byte alone would look like a control character.
    U8_NEXT(s, i, length, c);
    if (c == '\\' || c == ':' || control(c)) return false;
  }
  return true;
}

bool exists_without_following(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<void> relative(std::string_view rel) {
  if (rel.empty()) return {};
  if (!utf8::valid(rel)) return fail(owned(kInvalidPath));
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rel.find('/', start);
    // A leading, doubled or trailing slash yields an empty segment, which is refused: "a/" gives
    // "a", then "".
    const std::string_view segment = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    if (!plain_segment(segment)) return fail(owned(kInvalidPath));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

Result<std::string_view> name(std::string_view text) {
  // Trimming walks characters from both ends, which needs valid UTF-8; text
  // that is not would fail `relative` anyway.
  if (!utf8::valid(text)) return fail(owned(kInvalidPath));
  const std::string_view trimmed = utf8::trim(text);

  if (auto valid = relative(trimmed); !valid) return valid.failure();
  // `relative` accepts empty text as the root, so a name of nothing but white space is caught
  // here. The limit counts bytes, not characters.
  if (trimmed.empty() || trimmed.find('/') != std::string_view::npos || trimmed.size() > kMaxNameBytes) {
    return fail(owned(kInvalidName));
  }
  return trimmed;
}

std::string unique(const std::filesystem::path& folder, std::string_view name, bool is_folder) {
  if (!exists_without_following(folder / std::string(name))) return std::string(name);
  std::string_view stem = name;
  std::string_view suffix;
  if (!is_folder) {
    // The extension follows the last dot of a name that does not begin with
    // one; "foo." has an empty extension, so its copies are "foo 2.".
    const std::size_t dot = name.rfind('.');
    // "notes.tar.gz" splits into "notes.tar" and ".gz", so its first copy is "notes.tar 2.gz".
    if (dot != std::string_view::npos && dot != 0) {
      stem = name.substr(0, dot);
      suffix = name.substr(dot);
    }
  }
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = std::string(stem) + " " + std::to_string(n) + std::string(suffix);
    if (!exists_without_following(folder / candidate)) return candidate;
  }
}

std::string child(std::string_view folder_rel, std::string_view name) {
  if (folder_rel.empty()) return std::string(name);
  return std::string(folder_rel) + "/" + std::string(name);
}

std::string parent(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

std::string leaf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

bool belongs(std::string_view key, std::string_view rel) {
  // When the sizes differ, `key` is the longer one, so the index is in range.
  return key.starts_with(rel) && (key.size() == rel.size() || key[rel.size()] == '/');
}

// The root needs its own case: with an empty `rel`, `belongs` would look for a "/" at the start of
// the key, which no valid relative path has.
bool within(std::string_view rel, std::string_view item_rel) { return item_rel.empty() || belongs(rel, item_rel); }

}  // namespace velloma::library
