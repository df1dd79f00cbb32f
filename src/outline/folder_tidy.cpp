/*
 * Rewrites numbers in a folder's manuscripts as one unit that either takes effect or is taken
 * back. `apply` compares the plan with the library, and `prepare` turns each chapter that has
 * edits into a pending change held in memory, moving its bands in a copy of the manifest. The old
 * state then goes into a batch, the texts are written one by one, and the manifest is committed
 * last. If a write or the commit fails, `restore` undoes the texts already written. Revisions link
 * the steps: each write names the content it expects to find.
 */
#include "outline/folder_tidy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "interface/documents.hpp"
#include "base/json_read.hpp"
#include "library/offsets.hpp"
#include "outline/renumber_history.hpp"
#include "library/tree.hpp"

namespace velloma::folder_tidy {

namespace fs = std::filesystem;

namespace {

// Null unless `set_seam` was called. The pointer is not owned and not guarded, so the seam must
// outlive the calls of `apply` that use it, and must not be changed while one runs.
Seam* g_seam = nullptr;

std::string owned(std::string_view fixed) { return std::string(fixed); }

// Everything `apply` prepares before the first write.
struct Plan {
  std::vector<Pending> changes;
  outline_store::Manifest manifest;  // with the moved bands
  bool manifest_changed = false;
};

// Checks one chapter with edits and prepares its change; bands of a
// typesetting entry made for the planned revision move with the text.
Result<Pending> prepare(const fs::path& path, std::string bytes, const Chapter& chapter,
                        outline_store::Manifest& manifest, bool& manifest_changed) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(files::error(errno));
  // One write bit for owner, group or others is enough: mode 0444 is refused, while 0644 passes
  // because 0200 remains after the mask.
  if ((st.st_mode & 0222) == 0) return fail(owned(files::kReadOnly));
  // Must come before the bands are shifted: `shift_offset` takes the byte length of a replacement
  // for its UTF-16 length, which holds because only ASCII digits get past this check.
  if (!std::all_of(chapter.edits.begin(), chapter.edits.end(), renumbering_edit)) return fail(owned(kInvalidEdits));
  auto map = offsets::OffsetMap::build(bytes);
  if (!map) return map.failure();
  auto edited = map->edit(bytes, chapter.edits);
  if (!edited) return edited.failure();
  std::string new_revision = files::digest(edited->bytes);

  // An entry made for another revision is left untouched, since its offsets belong to a different
  // text and shifting them would give meaningless bands.
  if (auto entry = manifest.typography.find(chapter.at.rel);
      entry != manifest.typography.end() && entry->second.revision == chapter.revision) {
    shift_bands(entry->second.styles, chapter.edits);
    // The entry has to name the new text, or its bands would count as made for an outdated
    // revision after the write.
    entry->second.revision = new_revision;
    manifest_changed = true;
  }
  // The old bytes travel with the change because both the backup and `restore` need them once the
  // file has been overwritten.
  return Pending{path, std::move(bytes), std::move(edited->bytes), chapter.revision, std::move(new_revision)};
}

// Puts back the first `written` changes, newest first; false when any of
// them could not be put back.
bool restore(const std::vector<Pending>& changes, std::size_t written) {
  bool restored = true;
  // The test lowers `i` before the body runs, so with 3 written the loop visits 2, 1, 0, and with
  // 0 it does not run; the unsigned index never wraps inside the body.
  for (std::size_t i = written; i-- > 0;) {
    const auto& change = changes[i];
    // Expects the revision this run wrote, so a text saved by someone else since then is not
    // overwritten. A failure is noted and the loop goes on, so that the other manuscripts are
    // still put back.
    if (!files::replace_bytes(change.path, change.new_revision, change.old_bytes)) restored = false;
  }
  return restored;
}

}  // namespace

void set_seam(Seam* seam) { g_seam = seam; }

Result<Chapter> read_chapter(const json::Json& value) {
  auto found = json_read::fields(value, "Chapter", {"at", "revision", "edits"}, 3);
  if (!found) return found.failure();
  const auto& f = *found;
  if (!f[0]) return fail(json_read::missing_field("at"));
  if (!f[1]) return fail(json_read::missing_field("revision"));
  if (!f[2]) return fail(json_read::missing_field("edits"));
  auto at = library::read_item(*f[0]);
  if (!at) return at.failure();
  auto revision = json_read::string(*f[1]);
  if (!revision) return revision.failure();
  auto edits = files::read_edits(*f[2]);
  if (!edits) return edits.failure();
  return Chapter{std::move(*at), std::move(*revision), std::move(*edits)};
}

Result<std::vector<Chapter>> read_chapters(const json::Json& value) { return json_read::list(value, read_chapter); }

bool renumbering_edit(const files::Edit& edit) {
  // Refuses pure insertions (from equal to to), reversed ranges and deletions. The text must be
  // tested for emptiness here, because `all_of` is true for an empty text.
  if (edit.from >= edit.to || edit.text.empty()) return false;
  return std::all_of(edit.text.begin(), edit.text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With edits 2..3 -> "10" and 6..8 -> "7", offset 2 stays 2 and 3 becomes 3 - 1 + 2 = 4. Offset 7
// lies inside the second number, so it falls back to 6 and becomes 6 - 1 + 2 = 7. Offset 8 has
// passed both and becomes 8 - 3 + 3 = 8.
std::uint64_t shift_offset(std::uint64_t offset, std::span<const files::Edit> edits) {
  // What the passed edits removed and added; since they lie before the
  // offset and do not overlap, `removed` never exceeds it.
  std::uint64_t removed = 0;
  std::uint64_t added = 0;
  for (const auto& edit : edits) {
    // The edits ascend, so the first one that starts at or after the offset ends the search; later
    // ones cannot move it.
    if (offset <= edit.from) break;
    if (offset < edit.to) {
      offset = edit.from;
      break;
    }
    removed += edit.to - edit.from;
    // The sum is capped at the largest value instead of wrapping.
    added += std::min<std::uint64_t>(edit.text.size(), std::numeric_limits<std::uint64_t>::max() - added);
  }
  const std::uint64_t kept = offset - removed;
  // Beyond any text an end stays at the largest offset instead of wrapping.
  return added > std::numeric_limits<std::uint64_t>::max() - kept ? std::numeric_limits<std::uint64_t>::max()
                                                                   : kept + added;
}

void shift_bands(typography::Styles& styles, std::span<const files::Edit> edits) {
  for (auto& [key, bands] : styles.lists) {
    for (auto& band : bands) {
      band.from = shift_offset(band.from, edits);
      band.to = shift_offset(band.to, edits);
    }
    // A band inside one number collapses: with an edit at 6..8, a band 6..7 becomes 6..6 and is
    // dropped.
    std::erase_if(bands, [](const typography::Band& band) { return band.from >= band.to; });
  }
}

Result<void> apply(library::Library& library, const library::Item& folder, const std::vector<Chapter>& chapters) {
  auto folder_path = library.resolve(folder);
  if (!folder_path) return folder_path.failure();
  std::error_code ec;
  // With an error code nothing is thrown, and a path that cannot be examined is answered as not a
  // folder.
  if (!fs::is_directory(*folder_path, ec)) return fail(owned(kNotFolder));

  // The plan names exactly the folder's manuscripts, in the tree's order.
  auto tree = library.snapshot();
  if (!tree) return tree.failure();
  auto members = library::manuscripts_under(*tree, folder);
  if (!members) return members.failure();
  // Equal sizes are settled first, so the loop below can index both lists with the same position.
  if (members->size() != chapters.size()) return fail(owned(files::kConflict));
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if ((*members)[i] != chapters[i].at.rel) return fail(owned(files::kConflict));
  }

  auto catalogue = library.catalogue(folder.root);
  if (!catalogue) return catalogue.failure();
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();

  // Only the manifest is moved out of `loaded`; its revision stays there and is needed for the
  // second check and for the commit.
  Plan plan{{}, std::move(loaded->manifest), false};
  for (const auto& chapter : chapters) {
    if (chapter.at.root != folder.root) return fail(owned(files::kConflict));
    auto path = library.resolve(chapter.at);
    if (!path) return path.failure();
    auto bytes = files::read(*path);
    if (!bytes) return bytes.failure();
    // Chapters without edits are compared too, before they are skipped, because the numbering was
    // planned from the whole folder.
    if (files::digest(*bytes) != chapter.revision) return fail(owned(files::kConflict));
    if (chapter.edits.empty()) continue;
    auto change = prepare(*path, std::move(*bytes), chapter, plan.manifest, plan.manifest_changed);
    if (!change) return change.failure();
    plan.changes.push_back(std::move(*change));
  }
  if (plan.changes.empty()) return {};

  // The backup: complete and on disk before the first manuscript is written.
  auto batch = Batch::create(catalogue->root());
  if (!batch) return batch.failure();
  for (const auto& change : plan.changes) {
    if (auto added = batch->add(change); !added) return added;
  }
  if (g_seam && g_seam->backup_written) g_seam->backup_written();
  // The manifest is loaded again for two reasons: to notice a change made while the batch was
  // being filled, and to back up the stored bands, since those in `plan.manifest` have already
  // moved.
  auto before = catalogue->load();
  if (!before) return before.failure();
  if (before->revision != loaded->revision) return fail(owned(files::kConflict));
  if (auto finished = batch->finish(before->manifest); !finished) return finished;

  Result<void> committed;
  std::size_t written = 0;
  // `written` counts only the writes that succeeded, so the change that failed is not among those
  // `restore` touches.
  for (const auto& change : plan.changes) {
    if (g_seam && g_seam->before_write) g_seam->before_write(written);
    auto replaced = files::replace_bytes(change.path, change.old_revision, change.new_bytes);
    if (!replaced) {
      committed = replaced.failure();
      break;
    }
    ++written;
  }
  // Comes after the texts, so the manifest does not name new revisions before their files exist.
  // If the commit fails, all the changes count as written and are put back.
  if (committed && plan.manifest_changed) committed = catalogue->commit(plan.manifest, loaded->revision);
  // With nothing written there is nothing to undo, and the first write's own error is returned.
  if (committed || written == 0) return committed;
  if (!restore(plan.changes, written)) return fail(owned(kRecoveryRequired));
  // After a complete rollback the caller gets the error that stopped the run, not one about the
  // rollback.
  return committed;
}

Result<std::string> tidy_read(ipc::Reredi& state, Shell& shell, const library::Item& at) {
  auto path = ipc::with_lib(state, shell, [&at](library::Library& library) { return library.resolve(at); });
  if (!path) return path.failure();
  auto text = files::read(*path);
  if (!text) return text.failure();
  // The digest is taken of the same bytes that are sent, so revision and text agree even if the
  // file changes after the read.
  return ipc::document_bytes(files::digest(*text), *text);
}

Result<void> tidy_folder(ipc::Reredi& state, Shell& shell, const library::Item& folder,
                         const std::vector<Chapter>& chapters) {
  return ipc::with_lib(state, shell,
                       [&](library::Library& library) { return apply(library, folder, chapters); });
}

}  // namespace velloma::folder_tidy
