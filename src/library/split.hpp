// Cutting a manuscript into chapter files. The plan names where each chapter
// begins (in the page's offsets), its title and its volume; the result is a new
// folder inside the destination holding one numbered folder per volume and one
// numbered Markdown file per chapter, each with exactly the stored bytes of its
// stretch (byte-order mark and line breaks as stored).
//
// Promised: the manuscript is never changed; the work happens in a hidden
// ".velloma-split-" folder that enters the destination in one rename that never
// replaces, so the library never shows a half-written split and a failure
// leaves nothing behind; a manuscript that changed before or while the
// chapters were written answers "CONFLICT".
// Threads: no state; callers hold the library lock. The test seam is
// process-wide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::files {

inline constexpr std::string_view kPlanStale = "拆分计划已失效，请重新预览";
inline constexpr std::string_view kSplitTempPrefix = ".velloma-split-";
inline constexpr std::size_t kSplitTempRandomChars = 4;
inline constexpr std::string_view kFrontMatterVolume = "000 卷前";
inline constexpr std::string_view kSplitSuffix = "-分章";
inline constexpr std::string_view kUntitledWork = "作品";

// One chapter of a split plan.
struct Part {
  std::uint64_t from = 0;  // page offset where the chapter begins
  std::string title;
  std::string volume;       // the volume's title
  std::uint64_t group = 0;  // the volume's number; 0 for chapters before the first volume

  bool operator==(const Part&) const = default;
};

// Reads a part from an object with "from", "title", "volume" and "group"
// (other keys, such as the page's "kind", skipped) or from an array of those
// four values.
Result<Part> read_part(const json::Json& value);
Result<std::vector<Part>> read_parts(const json::Json& value);

// Splits the manuscript at `path`, which must still have the revision
// `expected`, into a new folder inside `destination`; returns that folder.
Result<std::filesystem::path> split(const std::filesystem::path& path, std::string_view expected,
                                    const std::vector<Part>& plan, const std::filesystem::path& destination);

// A seam for tests: plays another program writing while the split runs.
// Production code never sets it.
struct SplitSeam {
  std::function<void()> chapters_written;
};
void set_split_seam(SplitSeam* seam);

}  // namespace velloma::files
