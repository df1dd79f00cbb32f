// The program's cache databases, opened as files it does not trust. Anyone
// who can write a cache folder may have left anything there: a sync tool's
// copy taken mid-write, another machine's or another version's tables, a
// failing disk, a planted trigger, a link to a file of the writer's. So:
// - A cache database is only ever a file of its own: a regular file with one
//   name, not a link, or absent and then made here. Links in the folders
//   above are followed (a Documents folder on another disk is common); the
//   file's own name is looked at when it is opened and again before a reset,
//   and anything else is never opened, written, reset or removed.
// - Every connection runs defensively (see `sqlite::Database::open`).
// - Before a database is used, the program's own objects in it must be
//   exactly as its statements make them, no index or trigger may sit on one
//   of its tables, and a full-text table must have all its parts and open.
//   Objects of other names that touch none of its tables (a later version's
//   tables, say) are left alone. A file that is not a database, is damaged
//   or fails that check is reset to empty in place, by SQLite's own reset,
//   which is safe while other connections hold the file (deleting or
//   renaming it is not). Then the tables missing are made.
// Damage is told by SQLite's result codes, never by its texts.
//
// Not promised: damage deep inside a file is found only when a statement
// meets it; the caller that meets it resets the database through
// `reset_if_damaged`.
// Threads: as `sqlite`; the reference schemas are made once, under a lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace velloma::cache_database {

// A cache database's name that is a link, not a regular file, or one of
// several names of its file.
inline constexpr std::string_view kNotOwnFile = "the cache database is not a file of its own";

// What one cache database holds: the statements that make its whole schema,
// in the order the program runs them, and the page size a new file takes
// (0: SQLite's own).
struct Kind {
  std::span<const std::string_view> schema;
  int page_size = 0;
};

// Opens the database, resetting it first when it does not read, is damaged,
// or holds what its kind forbids, and makes the kind's tables it lacks. A
// name that is not a file of its own fails with `kNotOwnFile`; a database
// that is busy past the wait, or cannot be opened, read or reset, fails with
// SQLite's failure.
Result<sqlite::Database> open(const std::filesystem::path& file, const Kind& kind,
                              std::chrono::milliseconds busy_wait = sqlite::kBusyWait);

// Whether the database's schema may be used as its kind's: nothing to reset.
Result<bool> fits(sqlite::Database& db, const Kind& kind);

// Whether a failure is SQLite's for a file that is damaged or not a
// database. Busy, locked, I/O and full-disk failures are not.
bool damaged(const Failure& failure);

// Empties the database in place, keeping nothing of it: no table, no row,
// no user version. Outside any transaction of this connection. Refused
// when the database's name is no longer a file of its own.
Result<void> reset(sqlite::Database& db, const Kind& kind);

// Empties the database when `failure`, met on it, shows it damaged; true
// when it was emptied. One that cannot be emptied now stays for the next
// user that meets the damage.
bool reset_if_damaged(sqlite::Database& db, const Kind& kind, const Failure& failure);

}  // namespace velloma::cache_database
