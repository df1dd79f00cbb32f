// The names of a library's entries and the relative paths that address them.
// A name accepted by `name` is exactly one plain path segment: it can never
// climb out of its folder, hide itself behind a leading dot, or carry a
// separator or control character. `unique` picks a name that is free at the
// moment it looks; creation must still refuse to replace (new files and
// exclusive moves do), since another program may take the name right after.
//
// Threads: pure functions, apart from `unique` reading the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::library {

inline constexpr std::string_view kInvalidName = "INVALID_NAME";
inline constexpr std::string_view kInvalidPath = "INVALID_PATH";
inline constexpr std::size_t kMaxNameBytes = 200;

// Validates a "/"-separated path relative to a root; the empty text (the root
// itself) is valid. Every segment is a plain, visible name: not empty, not
// beginning with ".", without a backslash, ":" or control character. Text that
// is not UTF-8 is refused too.
Result<void> relative(std::string_view rel);

// The name with white space trimmed from both ends (a slice of `text`), or
// "INVALID_PATH" for what `relative` refuses, or "INVALID_NAME" when it is
// empty, holds a "/" or is longer than 200 bytes.
Result<std::string_view> name(std::string_view text);

// `name` itself when nothing exists at `folder`/`name`, else the first free
// "stem N.ext" (files) or "name N" (folders) for N = 2, 3, ...; a dangling
// symbolic link counts as taken.
std::string unique(const std::filesystem::path& folder, std::string_view name, bool is_folder);

// Relative path of `name` inside the folder at `folder_rel`.
std::string child(std::string_view folder_rel, std::string_view name);
// Relative path of the folder holding `rel`; empty for an entry of the root.
std::string parent(std::string_view rel);
// The last segment of `rel`.
std::string leaf(std::string_view rel);
// Whether `key` is `rel` itself or lies below it: "a/b" belongs to "a", "ab"
// does not. Manifest entries keyed this way travel with the entry at `rel`.
bool belongs(std::string_view key, std::string_view rel);
// Whether `rel` lies within the item at `item_rel`: the item itself or
// below it, anything for the root's empty path.
bool within(std::string_view rel, std::string_view item_rel);

}  // namespace velloma::library
