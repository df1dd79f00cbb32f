// The program's cache databases, opened as files it does not trust. Anyone
// who can write a cache folder may have left anything there: a sync tool's
// copy taken mid-write, another machine's or another version's tables, a
// failing disk, a planted trigger. So every connection runs defensively (see
// `sqlite::Database::open`), and before a database is used its schema must
// be part of the one the program makes: every table, index and trigger in
// it one that the program's own statements create, with the same SQL, and
// nothing else. A file that is not a database, is damaged or fails that
// check is reset to empty in place, by SQLite's own reset, which is safe
// while other connections hold the file (deleting or renaming it is not);
// the callers' "IF NOT EXISTS" statements make the tables again and use
// fills them. Nothing but the database's own file and journal is touched.
//
// Not promised: damage deep inside a file is found only when a statement
// meets it; the caller that meets it (`damaged`) resets the database.
// Threads: as `sqlite`; the reference schemas are made once, under a lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace velloma::cache_database {

// What one cache database holds: the statements that make its whole schema,
// in the order the program runs them, and the page size a new file takes
// (0: SQLite's own).
struct Kind {
  std::span<const std::string_view> schema;
  int page_size = 0;
};

// Opens the database, resetting it first when it does not read, is damaged,
// or holds anything its kind does not make. A database that is busy past
// the wait, or cannot be opened, read or reset, fails with SQLite's text.
Result<sqlite::Database> open(const std::filesystem::path& file, const Kind& kind,
                              std::chrono::milliseconds busy_wait = sqlite::kBusyWait);

// Whether the database's schema is part of its kind's.
Result<bool> fits(sqlite::Database& db, const Kind& kind);

// Whether a failure's text is SQLite's for a file that is not a database or
// is damaged.
bool damaged(std::string_view error);

// Empties the database in place, keeping nothing of it: no table, no row,
// no user version. Outside any transaction of this connection.
Result<void> reset(sqlite::Database& db, const Kind& kind);

// Empties the database when `error`, a failure met on it, shows it damaged;
// true when it was emptied. One that cannot be emptied now stays for the
// next user that meets the damage.
bool reset_if_damaged(sqlite::Database& db, const Kind& kind, std::string_view error);

}  // namespace velloma::cache_database
