// Moving and copying the writer's entries without ever replacing one.
//
// `exclusive_move` is one rename that fails when anything exists at the target,
// a dangling symbolic link included; a file system that cannot rename that way
// answers with its error rather than with a racy check followed by a plain
// rename. `copy_verified` copies a file or a whole folder (hidden entries
// included) to a target that must not exist yet, and compares every copied
// file with its source by BLAKE3 digest: success means each copy held exactly
// the source's bytes when it was checked. On failure it removes what it
// created, so a half or corrupt copy is never left where the caller asked for
// one; an existing target is never touched.
//
// Not promised: durability. Copies are not flushed; callers keep the source
// until they no longer need it. Nor a sensible copy of a folder into itself:
// `to` must lie outside `from` (the callers' roots never overlap).
// Threads: no state and no locks; callers hold the library lock. The test seam
// is process-wide.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace velloma::library {

inline constexpr std::string_view kCopyDiffers = "CONFLICT";
inline constexpr std::string_view kUnsupportedLink = "UNSUPPORTED_LINK";

// Renames `from` to `to` only if nothing exists at `to`; the failure is the
// system's error text.
Result<void> exclusive_move(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` (a regular file or a folder of them) to `to`. A file keeps its
// permission bits; a folder is created with 0777 before the process mask.
// "CONFLICT" when a copy's digest differs from its source's,
// "UNSUPPORTED_LINK" for anything that is neither a file nor a folder.
Result<void> copy_verified(const std::filesystem::path& from, const std::filesystem::path& to);

// A seam for tests: disturbs a file's copy before it is verified, and turns
// off the faster ways of copying so that the plain ones are exercised.
// Production code never sets it.
struct CopySeam {
  std::function<void(const std::filesystem::path& copy)> after_file_copied;
  bool no_clone = false;
  bool no_copy_range = false;
};
void set_copy_seam(CopySeam* seam);

}  // namespace velloma::library
