#include "base/cache_database.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/files.hpp"

namespace velloma::cache_database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kObjects = "SELECT type,name,tbl_name,sql FROM sqlite_schema";
constexpr std::string_view kEmptied = "VACUUM";
constexpr std::string_view kVirtualTable = "CREATE VIRTUAL TABLE";

// One row of a schema table; an index SQLite makes for a key has no SQL.
struct Object {
  std::string type, name, table, sql;
  bool has_sql = false;

  auto operator<=>(const Object&) const = default;
};

// By name, which is unique in a schema.
using Objects = std::map<std::string, Object, std::less<>>;

Result<Objects> objects(sqlite::Database& db) {
  auto rows = db.prepare(kObjects);
  if (!rows) return rows.failure();
  Objects out;
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    Object object{rows->column_text(0), rows->column_text(1), rows->column_text(2), rows->column_text(3),
                  !rows->column_is_null(3)};
    std::string name = object.name;
    out.emplace(std::move(name), std::move(object));
  }
  return out;
}

// What the kind's statements make, as this SQLite writes them.
struct Reference {
  Objects objects;
  // The kind's tables, the parts of its full-text tables included: an index
  // or trigger of another name on one of them is not the program's.
  std::set<std::string, std::less<>> tables;
  // Each full-text (virtual) table with its parts, itself among them: SQLite
  // names a part after its table.
  std::map<std::string, std::vector<std::string>> virtual_tables;
};

// Made once in memory and kept for the process.
Result<const Reference*> reference(const Kind& kind) {
  static std::mutex lock;
  static auto* made = new std::map<const std::string_view*, Reference>;
  std::lock_guard hold(lock);
  if (auto at = made->find(kind.schema.data()); at != made->end()) return &at->second;
  auto db = sqlite::Database::open(":memory:");
  if (!db) return db.failure();
  for (std::string_view statement : kind.schema) {
    if (auto ran = db->exec(std::string(statement)); !ran) return ran.failure();
  }
  auto found = objects(*db);
  if (!found) return found.failure();
  Reference out{std::move(*found), {}, {}};
  for (const auto& [name, object] : out.objects) {
    if (object.type == "table") out.tables.insert(name);
    if (object.type == "table" && object.sql.starts_with(kVirtualTable)) {
      std::vector<std::string>& parts = out.virtual_tables[name];
      for (const auto& [part, _] : out.objects) {
        if (part == name || (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '_')) {
          parts.push_back(part);
        }
      }
    }
  }
  return &made->emplace(kind.schema.data(), std::move(out)).first->second;
}

// What a file holds against its kind.
struct Survey {
  bool fits = true;       // nothing in it to reset
  bool complete = true;   // every object of the kind is in it
  std::vector<std::string_view> virtual_tables;  // the kind's that it holds
};

Result<Survey> survey(sqlite::Database& db, const Reference& reference) {
  auto found = objects(db);
  if (!found) return found.failure();
  Survey out;
  for (const auto& [name, object] : *found) {
    if (auto own = reference.objects.find(name); own != reference.objects.end()) {
      if (own->second != object) out.fits = false;
    } else if (reference.tables.contains(object.table)) {
      out.fits = false;
    }
  }
  for (const auto& [name, _] : reference.objects) {
    if (!found->contains(name)) out.complete = false;
  }
  // A full-text table is whole or absent: with a part missing it neither
  // reads nor is made again.
  for (const auto& [name, parts] : reference.virtual_tables) {
    std::size_t held = 0;
    for (const std::string& part : parts) held += found->contains(part);
    if (held != 0 && held != parts.size()) out.fits = false;
    if (held != 0) out.virtual_tables.push_back(name);
  }
  return out;
}

bool has_code(const Failure& failure, int code) { return (failure.code & 0xff) == code; }

// Whether a failure of a statement that reads only what a sound file of the
// kind holds shows a file this SQLite cannot use: damaged, or of a format it
// does not read (a schema or full-text version newer than it knows).
bool unreadable(const Failure& failure) { return damaged(failure) || has_code(failure, SQLITE_ERROR); }

// A full-text table's constructor reads its configuration: a part damaged
// or of an unknown version fails here rather than in every later search.
Result<void> open_virtual_table(sqlite::Database& db, std::string_view name) {
  auto probe = db.prepare("SELECT 1 FROM \"" + std::string(name) + "\" LIMIT 0");
  if (!probe) return probe.failure();
  auto row = probe->step();
  if (!row) return row.failure();
  return {};
}

// The survey against the kind, with the full-text tables of a file that
// fits opened.
Result<Survey> usable(sqlite::Database& db, const Kind& kind) {
  auto expected = reference(kind);
  if (!expected) return expected.failure();
  auto surveyed = survey(db, **expected);
  if (!surveyed || !surveyed->fits) return surveyed;
  for (std::string_view name : surveyed->virtual_tables) {
    if (auto opened = open_virtual_table(db, name); !opened) return opened.failure();
  }
  return surveyed;
}

// Takes effect only on a file without pages yet, or in the VACUUM that
// empties one.
Result<void> set_page_size(sqlite::Database& db, const Kind& kind) {
  if (kind.page_size == 0) return {};
  return db.exec("PRAGMA page_size=" + std::to_string(kind.page_size));
}

// One transaction: a new file is written and flushed once, not once for
// each table. Taken as a writer from the start: two users making the tables
// of a new file at once would otherwise meet as two readers that both want
// to write, and one would fail without waiting.
Result<void> make_tables(sqlite::Database& db, const Kind& kind) {
  auto transaction = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  for (std::string_view statement : kind.schema) {
    if (auto made = db.exec(std::string(statement)); !made) return made;
  }
  return transaction->commit();
}

// Whether the name is a regular file with no other name, not a link; an
// absent one passes where SQLite is about to make it.
Result<void> own_file(const fs::path& file, bool may_be_absent) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT && may_be_absent) return {};
    return fail(files::error(errno));
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(std::string(kNotOwnFile));
  return {};
}

}  // namespace

Result<bool> fits(sqlite::Database& db, const Kind& kind) {
  auto found = usable(db, kind);
  if (!found) return found.failure();
  return found->fits;
}

bool damaged(const Failure& failure) {
  return has_code(failure, SQLITE_CORRUPT) || has_code(failure, SQLITE_NOTADB);
}

Result<void> reset(sqlite::Database& db, const Kind& kind) {
  // The name may have become a link or gained a name since it was opened.
  const char* name = sqlite3_db_filename(db.handle(), "main");
  if (name && *name) {
    if (auto checked = own_file(name, false); !checked) return checked;
  }
  // A file that does not read may refuse the size, and then keeps SQLite's
  // own.
  (void)set_page_size(db, kind);
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
  auto emptied = db.exec(std::string(kEmptied));
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  return emptied;
}

bool reset_if_damaged(sqlite::Database& db, const Kind& kind, const Failure& failure) {
  return damaged(failure) && reset(db, kind).ok();
}

Result<sqlite::Database> open(const fs::path& file, const Kind& kind, std::chrono::milliseconds busy_wait) {
  // The folders above are resolved, so that SQLite's refusal of links
  // applies to the file's own name alone.
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return fail(files::error(ec));
  const fs::path folder = fs::canonical(absolute.parent_path(), ec);
  if (ec) return fail(files::error(ec));
  const fs::path own = folder / file.filename();
  if (auto checked = own_file(own, true); !checked) return checked.failure();
  auto db = sqlite::Database::open(own, busy_wait, sqlite::Links::refuse);
  if (!db) return db.failure();
  // A name given to the file between the look and the open shows now.
  if (auto checked = own_file(own, false); !checked) return checked.failure();

  auto found = usable(*db, kind);
  if (!found && !unreadable(found.failure())) return found.failure();
  const bool sound = found && found->fits;
  auto ready = sound ? set_page_size(*db, kind) : reset(*db, kind);
  if (!ready) return ready.failure();
  if (sound && found->complete) return db;
  // A file whose schema reads may still be damaged where the new tables go.
  auto made = make_tables(*db, kind);
  if (!made && sound && damaged(made.failure())) {
    if (auto emptied = reset(*db, kind); !emptied) return emptied.failure();
    made = make_tables(*db, kind);
  }
  if (!made) return made.failure();
  return db;
}

}  // namespace velloma::cache_database
