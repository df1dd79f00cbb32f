// The trash of a root: ".novel/trash" inside the root folder, whose entries
// are named by their trash keys, and the manifest's records of where each
// entry came from ("trash") and of the manifest data that left with it
// ("trashMetadata"). An entry and its records come and go together: the move
// on disk is undone when the manifest commit fails.
//
// A purge stages its entries in a ".purge-" folder of the trash, beside a
// journal that it keeps locked (flock, exclusive) for its whole course. The
// committed manifest alone decides what becomes of a staged entry: while it
// still lists the key with the journal's path the entry goes back, otherwise
// it is deleted. `recover` finishes every purge that a crash interrupted and
// passes over one whose journal another open file holds locked, in this
// process or another. Nothing staged is ever followed out of the trash: a
// key must be a plain name, and deletion never follows a symbolic link.
//
// `Library::trash` and `Library::restore_trash` are declared with the library.
// Threads: no state; callers hold the library lock. The journal lock is what
// keeps other processes' recoveries off a running purge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/outline_store.hpp"
#include "base/result.hpp"

namespace velloma::library {

inline constexpr std::string_view kTrashFolder = ".novel/trash";

}  // namespace velloma::library

namespace velloma::trash {

inline constexpr std::string_view kInvalidTrashEntry = "INVALID_TRASH_ENTRY";
inline constexpr std::string_view kMissing = "MISSING";
inline constexpr std::string_view kPurgePrefix = ".purge-";
inline constexpr std::string_view kJournalFile = ".velloma-purge.json";

// The trash folder of the root folder `root`, which need not exist;
// "INVALID_PATH" when ".novel" or ".novel/trash" is there but is not a real
// folder (a symbolic link included).
Result<std::filesystem::path> bin_dir(const std::filesystem::path& root);

// A key names an entry directly inside the trash folder: not empty, no
// leading ".", none of "/", ":", "\", no control character, valid UTF-8.
bool valid_key(std::string_view key);

// A purge journal: trash key -> the relative path the manifest held for it
// when the purge began. Kept in ascending byte order of the keys.
using Journal = std::map<std::string, std::string>;

// The journal file's content: one compact JSON object of strings.
std::string journal_text(const Journal& journal);
// A journal read back; none for anything but an object of strings
// (white space around it allowed, no key twice).
std::optional<Journal> read_journal(std::string_view bytes);

// A purge's staging folder with its journal written, flushed and locked.
// The lock is released when the object goes away or `close` is called;
// settle the folder before that.
class PurgeJournal {
 public:
  // Creates ".purge-XXXXXX" in the trash folder `bin`, then the journal in
  // it, taking the lock (waiting) before a byte is written.
  static Result<PurgeJournal> begin(const std::filesystem::path& bin, const Journal& journal);

  PurgeJournal(PurgeJournal&& other) noexcept;
  PurgeJournal& operator=(PurgeJournal&& other) noexcept;
  PurgeJournal(const PurgeJournal&) = delete;
  PurgeJournal& operator=(const PurgeJournal&) = delete;
  ~PurgeJournal();

  const std::filesystem::path& staging() const { return staging_; }
  void close();

 private:
  PurgeJournal(std::filesystem::path staging, int fd) : staging_(std::move(staging)), fd_(fd) {}

  std::filesystem::path staging_;
  int fd_ = -1;
};

// Finishes every interrupted purge of the catalogue's root whose journal is
// complete, valid and not locked; anything else is left as it is.
Result<void> recover(const outline_store::Catalogue& catalogue);

// Finishes one purge: each key of `journal` staged in `staging` goes back to
// `bin` when `keep` maps it to the same path, else it is deleted without
// following links; then the journal and the staging folder go. A journal
// with a key that is not valid touches nothing ("INVALID_TRASH_ENTRY").
Result<void> settle(const std::filesystem::path& staging, const std::filesystem::path& bin, const Journal& journal,
                    const std::map<std::string, std::string>& keep);

// The reply of a trash preview: a slice of a trashed file, or the listing of
// a trashed folder.
struct Preview {
  std::string text;
  std::optional<std::uint64_t> next;  // where the following slice begins
  bool folder = false;

  bool operator==(const Preview&) const = default;
};

// Compact JSON {"text","next","folder"} in that order.
Result<std::string> write(const Preview& preview);

}  // namespace velloma::trash
