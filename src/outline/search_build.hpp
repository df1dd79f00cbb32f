// Bringing a root's search index up to date, inside `search`: the changed
// manuscripts are read, cut and keyed on a thread of their own while their
// rows are written, several manuscripts to a transaction that holds the
// write lock for about `kBatchTime`, each manuscript whole with its stamp.
//
// A build into an empty `term` table (a new or deleted index) with much to
// index is a bulk load: the full-text index merges its segments once at the
// end, a piece per transaction, rather than on every commit, and the `term`
// rows go in by waves of many manuscripts, in runs of neighbouring keys
// taken block by block, each manuscript stamped once its wave's rows are
// in. `term_id` is kept up all along: the rows of a wave belong to new
// blocks, whose ids are above all others, so their entries land at the end
// of that index, in pages the cache holds.
// Made afresh at the end it would cost one transaction as long as the
// build's tail, during which every other writer of the file (the outline
// cache, the analysis table) would run out of its busy wait. On Linux such
// a build writes without flushing and marks the database with the boot it
// runs in ("PRAGMA user_version"); the mark goes when the build ends and the
// file is flushed. A marked file from another boot may have been damaged by
// the machine going down and is deleted; in the same boot it is whole
// (SQLite's journal undoes a killed writer's transaction) and the build goes
// on from there.
//
// Threads: runs on the calling thread with one helper thread; the Database
// is the caller's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "base/sqlite.hpp"
#include "library/library.hpp"
#include "outline/search.hpp"

namespace velloma::search {

// What the index holds of a manuscript.
struct Indexed {
  std::string stamp;
  bool longline = false;
};
// By path, looked up by a view.
using Known = std::unordered_map<std::string, Indexed, library::PathHash, std::equal_to<>>;

Result<Known> indexed_rows(sqlite::Database& db);

// How one run of indexing behaves.
struct Run {
  // Once set, the run ends before its next manuscript or group of rows,
  // rolling back the transaction it has open.
  const std::atomic<bool>* stop = nullptr;
  // A manuscript whose metadata or text cannot be had is left stale rather
  // than failing the run.
  bool skip_failures = false;
};

// Indexes the listed manuscripts whose stamp is not the one `known` holds,
// noting their new rows there. A failure ends the run; the manuscripts of
// the transaction it had open keep their old rows.
Result<void> bring_up_to_date(sqlite::Database& db, const std::vector<Manuscript>& manuscripts, Known& known,
                              const Run& run);

// The mark of a database: 0 when no bulk load is under way, else the tag of
// the boot in which it writes unflushed (or 1 when it flushes as usual).
Result<std::int64_t> build_mark(sqlite::Database& db);

// Whether a database with this mark was left by a bulk load that the
// machine's going down may have damaged.
bool damaged_by_crash(std::int64_t mark);

// Ends a bulk load that a run left unfinished (stopped, or its process
// killed): merges the full-text index and lifts the mark.
Result<void> finish_build(sqlite::Database& db, const Run& run);

// Test seam: the least bytes of changed manuscripts that make a build into
// an empty table a bulk load, and the most `term` rows of one wave. Zero
// restores the defaults.
void set_bulk_limits(std::uint64_t least_bytes, std::size_t wave_rows);

// Test seam: called on the building thread once the rows and stamps of a
// wave of a bulk load are committed, so another connection can write
// meanwhile; none when empty.
void set_wave_seam(std::function<void()> seam);

}  // namespace velloma::search
