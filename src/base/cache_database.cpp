#include "base/cache_database.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace velloma::cache_database {

namespace {

constexpr std::string_view kObjects = "SELECT type,name,tbl_name,sql FROM sqlite_schema";
constexpr std::string_view kEmptied = "VACUUM";

// One row of a schema table; an index SQLite makes for a key has no SQL.
struct Object {
  std::string type, name, table, sql;
  bool has_sql = false;

  auto operator<=>(const Object&) const = default;
};

Result<std::set<Object>> objects(sqlite::Database& db) {
  auto rows = db.prepare(kObjects);
  if (!rows) return rows.failure();
  std::set<Object> out;
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    out.insert({rows->column_text(0), rows->column_text(1), rows->column_text(2), rows->column_text(3),
                !rows->column_is_null(3)});
  }
  return out;
}

// The objects the kind's statements make, as this SQLite writes them: made
// once in memory and kept for the process.
Result<const std::set<Object>*> reference(const Kind& kind) {
  static std::mutex lock;
  static auto* made = new std::map<const std::string_view*, std::set<Object>>;
  std::lock_guard hold(lock);
  if (auto at = made->find(kind.schema.data()); at != made->end()) return &at->second;
  auto db = sqlite::Database::open(":memory:");
  if (!db) return db.failure();
  for (std::string_view statement : kind.schema) {
    if (auto ran = db->exec(std::string(statement)); !ran) return ran.failure();
  }
  auto found = objects(*db);
  if (!found) return found.failure();
  return &made->emplace(kind.schema.data(), std::move(*found)).first->second;
}

// Takes effect only on a file without pages yet, or in the VACUUM that
// empties one.
Result<void> set_page_size(sqlite::Database& db, const Kind& kind) {
  if (kind.page_size == 0) return {};
  return db.exec("PRAGMA page_size=" + std::to_string(kind.page_size));
}

}  // namespace

Result<bool> fits(sqlite::Database& db, const Kind& kind) {
  auto expected = reference(kind);
  if (!expected) return expected.failure();
  auto found = objects(db);
  if (!found) return found.failure();
  for (const Object& object : *found) {
    if (!(*expected)->contains(object)) return false;
  }
  return true;
}

bool damaged(std::string_view error) {
  // SQLite's own texts: of the two codes, and of a schema it cannot read
  // (its own damage, or a newer format than this SQLite reads).
  for (int code : {SQLITE_CORRUPT, SQLITE_NOTADB}) {
    if (error == sqlite3_errstr(code)) return true;
  }
  for (std::string_view start : {"malformed database schema", "unsupported file format", "fts5: corruption"}) {
    if (error.starts_with(start)) return true;
  }
  return false;
}

Result<void> reset(sqlite::Database& db, const Kind& kind) {
  // A file that does not read may refuse the size, and then keeps SQLite's
  // own.
  (void)set_page_size(db, kind);
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
  auto emptied = db.exec(std::string(kEmptied));
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  return emptied;
}

bool reset_if_damaged(sqlite::Database& db, const Kind& kind, std::string_view error) {
  return damaged(error) && reset(db, kind).ok();
}

Result<sqlite::Database> open(const std::filesystem::path& file, const Kind& kind,
                              std::chrono::milliseconds busy_wait) {
  auto db = sqlite::Database::open(file, busy_wait);
  if (!db) return db.failure();
  auto fit = fits(*db, kind);
  if (!fit && !damaged(fit.error())) return fit.failure();
  auto ready = fit && *fit ? set_page_size(*db, kind) : reset(*db, kind);
  if (!ready) return ready.failure();
  return db;
}

}  // namespace velloma::cache_database
