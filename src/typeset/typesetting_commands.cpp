/*
 * Reads and saves one manuscript's entry in the typography table of its library's manifest. Both
 * calls load the catalogue inside `with_lib`; the read hands out bands, token and title-line flag,
 * and the save takes a token back to compare with the entry it finds. The save finishes its checks
 * on file and entry before it changes the loaded manifest, and that change goes to the catalogue
 * only in the commit at the end.
 */
#include "typeset/typesetting_commands.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.hpp"
#include "outline/search.hpp"

namespace velloma::typography {

namespace {

Failure owned(std::string_view text) { return fail(std::string(text)); }

}  // namespace

Result<Saved> read_typesetting(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view revision) {
  return ipc::with_lib(state, shell, [&](library::Library& library) -> Result<Saved> {
    // The path itself is not used: an item that does not resolve fails here, before the catalogue
    // is loaded.
    if (auto path = library.resolve(at); !path) return path.failure();
    auto catalogue = library.catalogue(at.root);
    if (!catalogue) return catalogue.failure();
    auto loaded = catalogue->load();
    if (!loaded) return loaded.failure();
    const auto entry = loaded->manifest.typography.find(at.rel);
    // A manuscript without an entry is a normal answer, not a failure.
    if (entry == loaded->manifest.typography.end()) return Saved{};
    auto stored_token = token(entry->second);
    if (!stored_token) return stored_token.failure();
    Saved saved;
    // Bands made for another revision are withheld, but the token lets the
    // page replace the stale entry with its next save.
    if (entry->second.revision == revision) saved.styles = entry->second.styles;
    saved.token = std::move(*stored_token);
    saved.title_line = entry->second.title_line;
    return saved;
  });
}

Result<std::optional<std::string>> save_typesetting(ipc::Reredi& state, Shell& shell, const library::Item& at,
                                                    std::string_view revision,
                                                    const std::optional<std::string>& given_token,
                                                    const Styles& styles) {
  using Answer = Result<std::optional<std::string>>;
  return ipc::with_lib(state, shell, [&](library::Library& library) -> Answer {
    auto path = library.resolve(at);
    if (!path) return path.failure();
    auto bytes = files::read(*path);
    if (!bytes) return bytes.failure();
    if (files::digest(*bytes) != revision) return owned(files::kConflict);
    struct stat st{};
    if (::stat(path->c_str(), &st) != 0) return fail(files::error(errno));
    // Refused only when owner, group and others all lack the write bit: 0444 is refused, 0644
    // passes.
    if ((st.st_mode & 0222) == 0) return owned(kReadOnly);
    // Bands are checked against the normalised text, while the revision above is the digest of the
    // bytes as read.
    if (!styles.valid(search::normalize(*bytes))) return owned(kInvalidTypeRange);

    auto catalogue = library.catalogue(at.root);
    if (!catalogue) return catalogue.failure();
    auto loaded = catalogue->load();
    if (!loaded) return loaded.failure();
    auto& entries = loaded->manifest.typography;
    const auto entry = entries.find(at.rel);
    auto current = token(entry == entries.end() ? nullptr : &entry->second);
    if (!current) return current.failure();
    if (*current != given_token) return owned(kTypeConflict);

    // The caller passes no title-line flag, so the stored one is carried over; otherwise saving
    // bands would drop it.
    const bool title_line = entry != entries.end() && entry->second.title_line;
    // With neither bands nor a title line the entry has nothing to keep, so it is erased.
    if (styles.lists.empty() && !title_line) {
      if (entry != entries.end()) entries.erase(entry);
    } else {
      entries.insert_or_assign(at.rel, Stored{std::string(revision), styles, title_line});
    }
    // Looked up afresh, since `entry` is invalid after an erase and still the end after a first
    // insert.
    const auto now = entries.find(at.rel);
    auto saved = token(now == entries.end() ? nullptr : &now->second);
    if (!saved) return saved.failure();
    // Committed also when nothing changed: the manifest is always written
    // against the state this save saw.
    if (auto committed = catalogue->commit(loaded->manifest, loaded->revision); !committed) {
      return committed.failure();
    }
    return std::move(*saved);
  });
}

}  // namespace velloma::typography
