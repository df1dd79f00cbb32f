/*
 * Cuts one manuscript into files by turning the plan's page offsets into byte boundaries and
 * copying the stretch between each pair. The chapters are written to a staging folder inside the
 * destination, which is then renamed to the first free name. The manuscript's digest is compared
 * with the expected revision before the cutting and again after the last chapter, so the rename
 * must stay behind the second check.
 */
#include "library/split.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "library/entry_moves.hpp"
#include "base/files.hpp"
#include "base/json_read.hpp"
#include "base/temp.hpp"
#include "base/utf8.hpp"

namespace velloma::files {

namespace fs = std::filesystem;

namespace {

// Borrowed, not owned: the seam must outlive each split that runs while it is set.
SplitSeam* g_seam = nullptr;

std::string owned(std::string_view fixed) { return std::string(fixed); }

// `n` in decimal, padded with zeros to at least `width` digits.
std::string padded(std::uint64_t n, int width) {
  // Room enough: a 64-bit number has at most 20 digits, and the widths used here are 3 and 4.
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(n));
  return text;
}

// Group 3 gives "003 " and the safe title. Chapters share a folder only when both group and volume
// title lead to the same name.
std::string volume_folder(const Part& part) {
  if (part.group == 0) return owned(kFrontMatterVolume);
  return padded(part.group, 3) + " " + safe_title(part.volume);
}

// The index counts through the whole plan and does not restart per volume: index 0 gives "0001",
// and the leading numbers keep equal titles apart.
std::string chapter_file(std::size_t index, const Part& part) {
  return padded(index + 1, 4) + " " + safe_title(part.title) + ".md";
}

// The manuscript's file name without its extension, made a safe title.
std::string base_name(const fs::path& path) {
  const std::string name = path.filename().native();
  std::string_view stem = name;
  // Only the last extension goes: "book.v2.md" becomes "book.v2". A dot in first place is part of
  // the name, so ".md" stays whole.
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0) stem = stem.substr(0, dot);
  if (stem.empty() || !utf8::valid(stem)) return safe_title(kUntitledWork);
  return safe_title(stem);
}

// A dangling symbolic link counts: the exclusive move would refuse it too.
bool something_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void set_split_seam(SplitSeam* seam) { g_seam = seam; }

Result<Part> read_part(const json::Json& value) {
  auto found = json_read::fields(value, "Part", {"from", "title", "volume", "group"}, 4);
  if (!found) return found.failure();
  const auto& f = *found;
  // Each field must be present before the reads below dereference it; the first absent one is
  // named in the error.
  for (std::size_t i = 0; i < f.size(); ++i) {
    static constexpr std::string_view kNames[] = {"from", "title", "volume", "group"};
    if (!f[i]) return fail(json_read::missing_field(kNames[i]));
  }
  auto from = json_read::u64(*f[0]);
  if (!from) return from.failure();
  auto title = json_read::string(*f[1]);
  if (!title) return title.failure();
  auto volume = json_read::string(*f[2]);
  if (!volume) return volume.failure();
  auto group = json_read::u64(*f[3]);
  if (!group) return group.failure();
  return Part{*from, std::move(*title), std::move(*volume), *group};
}

Result<std::vector<Part>> read_parts(const json::Json& value) { return json_read::list(value, read_part); }

Result<fs::path> split(const fs::path& path, std::string_view expected, const std::vector<Part>& plan,
                       const fs::path& destination) {
  // A first chapter starting later would silently drop the text before it.
  if (plan.empty() || plan.front().from != 0) return fail(owned(kPlanStale));
  // Offsets must rise strictly: an equal pair would give an empty chapter, and a falling pair
  // would make the length subtraction below wrap around.
  for (std::size_t i = 1; i < plan.size(); ++i) {
    if (plan[i].from <= plan[i - 1].from) return fail(owned(kPlanStale));
  }

  auto text = read(path);
  if (!text) return text.failure();
  if (digest(*text) != expected) return fail(owned(kConflict));

  std::vector<std::uint64_t> offsets;
  offsets.reserve(plan.size());
  for (const Part& part : plan) offsets.push_back(part.from);
  auto boundaries = byte_offsets(*text, offsets);
  if (!boundaries) return boundaries.failure();
  // The first chapter starts at byte 0, so it keeps a byte-order mark.
  boundaries->front() = 0;
  // The end of the text closes the last chapter: starts 0 and 40 in a 100-byte text become 0, 40,
  // 100, giving lengths 40 and 60.
  boundaries->push_back(text->size());

  const std::string base = base_name(path);

  // Staging inside the destination lets the finished folder enter by a rename, without copying.
  auto staging = temp::Dir::create(destination, kSplitTempPrefix, kSplitTempRandomChars);
  if (!staging) return staging.failure();

  for (std::size_t i = 0; i < plan.size(); ++i) {
    const fs::path volume = staging->path() / volume_folder(plan[i]);
    std::error_code error;
    // An existing folder is no error, so later chapters of a volume join the earlier ones.
    fs::create_directories(volume, error);
    if (error) return fail(files::error(error));
    const std::string_view bytes =
        std::string_view(*text).substr((*boundaries)[i], (*boundaries)[i + 1] - (*boundaries)[i]);
    if (auto written = new_bytes(volume / chapter_file(i, plan[i]), bytes); !written) return written.failure();
  }

  if (g_seam && g_seam->chapters_written) g_seam->chapters_written();
  // Catches a manuscript changed while the chapters were being written; nothing has appeared under
  // a final name yet.
  auto again = read(path);
  if (!again) return again.failure();
  if (digest(*again) != expected) return fail(owned(kConflict));

  // The first try has no number; the next ones end in " 2", " 3" and so on.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = base + std::string(kSplitSuffix);
    if (n > 1) name += " " + std::to_string(n);
    const fs::path target = destination / name;
    if (something_at(target)) continue;
    auto moved = library::exclusive_move(staging->path(), target);
    if (moved) {
      staging->release();
      return target;
    }
    // Taken between the look and the move: try the next number.
    if (something_at(target)) continue;
    // With the target still free, the failure has another cause that a new number would not cure,
    // so the loop ends.
    return moved.failure();
  }
}

}  // namespace velloma::files
