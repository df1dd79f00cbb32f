// The kinds of change that edit a root's manifest themselves: the purge of
// trashed entries, the ideas and the tags.
//
// The purge's order is what makes it crash-safe. The journal is on disk and
// locked before any entry moves; the entries then wait in the staging folder
// while the manifest still lists them, so until the commit every way out
// (a failure here, or a crash settled by the next recovery) puts them back.
// Only after the commit has removed their records are they deleted.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "library/entry_moves.hpp"
#include "library/entry_names.hpp"
#include "base/files.hpp"
#include "commands/mutate.hpp"
#include "library/trash.hpp"
#include "base/utf8.hpp"

namespace velloma::ipc {

namespace fs = std::filesystem;

namespace {

PurgeSeam* purge_seam = nullptr;

bool crash(const std::function<bool()>& hook) { return purge_seam != nullptr && hook && hook(); }

// Puts the staged entries back while the manifest as loaded still holds
// them; the reply is `error`, or settling's own when that fails too.
Failure back_out(const trash::PurgeJournal& journal, const fs::path& bin, const trash::Journal& staged,
                 const std::map<std::string, std::string>& before, std::string error) {
  auto settled = trash::settle(journal.staging(), bin, staged, before);
  if (!settled) return settled.failure();
  return fail(std::move(error));
}

}  // namespace

void set_purge_seam(PurgeSeam* seam) { purge_seam = seam; }

Result<void> purge_trash(library::Library& library, const Change::PurgeTrash& purge) {
  auto catalogue = library.catalogue(purge.root);
  if (!catalogue) return catalogue.failure();
  if (auto recovered = trash::recover(*catalogue); !recovered) return recovered.failure();
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();
  if (!loaded->revision || *loaded->revision != purge.revision) return fail(std::string(kTrashChanged));

  outline_store::Manifest manifest = std::move(loaded->manifest);
  if (purge.keys.empty()) return fail(std::string(trash::kInvalidTrashEntry));
  trash::Journal staged;
  for (const auto& key : purge.keys) {
    const auto record = manifest.trash.find(key);
    if (record == manifest.trash.end() || !trash::valid_key(key) || staged.count(key) != 0) {
      return fail(std::string(trash::kInvalidTrashEntry));
    }
    staged.emplace(key, record->second);
  }

  auto bin = trash::bin_dir(catalogue->root());
  if (!bin) return bin.failure();
  std::error_code made;
  fs::create_directories(*bin, made);
  if (made) return fail(files::error(made));
  auto journal = trash::PurgeJournal::begin(*bin, staged);
  if (!journal) return journal.failure();

  const std::map<std::string, std::string> before = manifest.trash;
  for (const auto& key : purge.keys) {
    const fs::path entry = *bin / key;
    struct stat st{};
    if (::lstat(entry.c_str(), &st) == 0) {
      if (auto moved = library::exclusive_move(entry, journal->staging() / key); !moved) {
        return back_out(*journal, *bin, staged, before, moved.error());
      }
    } else if (errno != ENOENT) {
      return back_out(*journal, *bin, staged, before, files::error(errno));
    }
    manifest.trash.erase(key);
    manifest.trash_metadata.erase(key);
  }
  manifest.trash_generation += 1;
  if (crash(purge_seam ? purge_seam->crash_after_moves : nullptr)) return fail("crashed after the moves");

  if (auto committed = catalogue->commit(manifest, loaded->revision); !committed) {
    return back_out(*journal, *bin, staged, before, committed.error());
  }
  if (crash(purge_seam ? purge_seam->crash_after_commit : nullptr)) return fail("crashed after the commit");

  auto settled = trash::settle(journal->staging(), *bin, staged, manifest.trash);
  journal->close();
  return settled;
}

Result<void> note(library::Library& library, const Change::Note& note) {
  auto catalogue = library.catalogue(note.root);
  if (!catalogue) return catalogue.failure();
  auto loaded = catalogue->load();
  if (!loaded) return loaded.failure();
  auto& ideas = loaded->manifest.notes;
  if (note.index) {
    const std::uint64_t i = *note.index;
    if (i >= ideas.size() || (note.expected && *note.expected != ideas[i])) return fail(std::string(kIdeaChanged));
    if (note.text) {
      ideas[i] = *note.text;
    } else {
      ideas.erase(ideas.begin() + static_cast<std::ptrdiff_t>(i));
    }
  } else if (note.text) {
    ideas.push_back(*note.text);
  }
  return catalogue->commit(loaded->manifest, loaded->revision);
}

Result<void> tag(library::Library& library, const Change::Tag& tag) {
  if (auto resolved = library.resolve(tag.at); !resolved) return resolved.failure();
  const std::string word(utf8::trim(tag.tag));
  if (word.empty()) return fail(std::string(library::kInvalidName));
  auto catalogue = library.catalogue(tag.at.root);
  if (!catalogue) return catalogue.failure();
  return catalogue->update([&](outline_store::Manifest& manifest) {
    auto& list = manifest.tags[tag.at.rel];
    if (tag.remove) {
      std::erase(list, word);
    } else if (std::find(list.begin(), list.end(), word) == list.end()) {
      list.push_back(word);
    }
  });
}

}  // namespace velloma::ipc
