// Chapter renumbering: the chapter numbers inside every manuscript of a
// folder rewritten in one step, with a backup and a rollback.
//
// The page plans the renumbering from what `tidy_read` handed it and sends
// the whole plan: every manuscript of the folder, in the tree's order, each
// with the revision it was planned from and edits that put digits in place
// of digits. `apply` checks that the plan still matches the folder exactly
// and that no file changed, edits the bytes through the offset map, moves
// each manuscript's typesetting bands with its text, stores a backup batch of
// the old bytes under ".novel/renumber-history", and only then writes the
// manuscripts and the manifest. When a write fails, the manuscripts already
// written are put back.
//
// Promised:
// - Nothing is written before every check that can fail without side effects
//   has passed, and no manuscript is written before the complete backup is on
//   disk; a plan with no edits at all writes nothing, not even a backup.
// - Every write is a compare-and-swap (old revision on write, new revision on
//   restore), so a save racing the renumbering is reported, never lost.
// - A failure before the backup is complete leaves no batch behind; once it
//   is complete the batch stays, holding the old bytes of every changed file.
// - File names never change, only contents.
// Not promised: a rollback that itself meets another writer answers
// "RECOVERY_REQUIRED"; the batch is then the writer's means of recovery.
//
// Threads: `tidy_folder` holds the library lock for its whole work, so no
// structural change, typesetting write or other renumbering interleaves;
// `tidy_read` holds it only to resolve the item. Blocking threads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"
#include "library/typography.hpp"

namespace velloma::folder_tidy {

inline constexpr std::string_view kNotFolder = "NOT_FOLDER";
inline constexpr std::string_view kInvalidEdits = "INVALID_EDITS";
inline constexpr std::string_view kRecoveryRequired = "RECOVERY_REQUIRED";

// One manuscript of the plan.
struct Chapter {
  library::Item at;
  std::string revision;  // of the bytes the plan was made from
  std::vector<files::Edit> edits;  // UTF-16 offsets of the normalised text

  bool operator==(const Chapter&) const = default;
};

// An object with "at", "revision" and "edits" (all required, each at most
// once, other keys ignored) or an array of those three values.
Result<Chapter> read_chapter(const json::Json& value);
Result<std::vector<Chapter>> read_chapters(const json::Json& value);

// Whether an edit may stand in a renumbering: a range that is not empty,
// replaced by one or more ASCII digits. Since the text is ASCII, its length
// in bytes is its length in UTF-16 units, which the band shifting relies on.
bool renumbering_edit(const files::Edit& edit);

// Where a UTF-16 offset of the text before the edits lies after them. A
// boundary at the start of a replaced number stays before the new number, one
// at its end moves to the end of the new number, one strictly inside moves to
// the number's start. The edits are ascending and do not overlap.
std::uint64_t shift_offset(std::uint64_t offset, std::span<const files::Edit> edits);

// Moves every band with the text and drops the bands left empty; a key whose
// list becomes empty stays, with its empty list.
void shift_bands(typography::Styles& styles, std::span<const files::Edit> edits);

// The whole renumbering of `folder` on the open library, under its lock.
Result<void> apply(library::Library& library, const library::Item& folder, const std::vector<Chapter>& chapters);

// Command `tidy_read`: the document-bytes reply (revision, then the bytes).
Result<std::string> tidy_read(ipc::Reredi& state, Shell& shell, const library::Item& at);

// Command `tidy_folder`.
Result<void> tidy_folder(ipc::Reredi& state, Shell& shell, const library::Item& folder,
                         const std::vector<Chapter>& chapters);

// A seam for tests: plays another writer while the backup is being written
// and just before each manuscript is written. Production code never sets it.
struct Seam {
  // After the backup's ".gz" files, before the manifest is checked again.
  std::function<void()> backup_written;
  // Before the write of the change at this 0-based position.
  std::function<void(std::size_t position)> before_write;
};
void set_seam(Seam* seam);

}  // namespace velloma::folder_tidy
