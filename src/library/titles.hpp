// The title the library tree shows for a manuscript: its first non-blank line,
// without a leading "## " or "# ", cut to 96 characters. Reading stops at that
// line, so a title costs one small read however long the manuscript is.
//
// Threads: pure functions over the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velloma::library {

inline constexpr std::size_t kTitleLength = 96;  // Unicode scalar values

// Empty when the file cannot be opened or read, holds no non-blank line, or
// is not UTF-8 up to the end of its first non-blank line.
std::string extract_title(const std::filesystem::path& file);
// The same for the entry `name` of the open folder `folder_fd`.
std::string extract_title_at(int folder_fd, const char* name);

}  // namespace velloma::library
