/*
 * Opens and configures SQLite connections and turns SQLite's return codes into Results. A
 * connection is handed out only after its guard settings have been accepted; prepare then makes
 * Statements from it, which are bound, stepped and reset for the next use. Failure text and code
 * live in the connection, so they are copied out before another call on it can replace them. A
 * Statement refers to the sqlite3 handle and a Transaction to the Database object, and both must
 * end before the connection closes.
 */
#include "base/sqlite.hpp"

#include <mutex>
#include <utility>

namespace velloma::sqlite {

namespace {

// SQLite's memory statistics take one process-wide mutex on every
// allocation, which makes connections on several threads wait for each
// other. The setting is only taken before SQLite's first use; when
// something else in the process used it first, the statistics stay.
void configure_once() {
  static std::once_flag once;
  // Threads that open their first database together wait here until both calls are done, because
  // sqlite3_config must not run beside other SQLite calls.
  std::call_once(once, [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)sqlite3_initialize();
  });
}

Failure failure_of(sqlite3* db) { return Failure{sqlite3_errmsg(db), sqlite3_extended_errcode(db)}; }

}  // namespace

Result<Database> Database::open(const std::filesystem::path& path, std::chrono::milliseconds busy_wait,
                                Links links) {
  configure_once();
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (links == Links::refuse) flags |= SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a connection, which holds the message and must be closed.
    // Without one, the text comes from the return code alone.
    Failure failure = db ? failure_of(db) : Failure{sqlite3_errstr(rc), rc};
    sqlite3_close(db);
    return failure;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(busy_wait.count()));
  // The files are caches that anyone who can write their folder may have
  // written: nothing in them runs (triggers, views, unsafe functions named
  // by the schema), and no statement of ours can be turned into one that
  // corrupts the file.
  const std::pair<int, int> guards[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                        {SQLITE_DBCONFIG_ENABLE_VIEW, 0}};
  for (const auto& [option, value] : guards) {
    if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK) {
      Failure failure = failure_of(db);
      sqlite3_close(db);
      return failure;
    }
  }
  return Database(db);
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

// Statements must be finalised by now: sqlite3_close refuses a connection that still has one and
// leaves it open. On a moved-from object the handle is null and the call does nothing.
Database::~Database() { sqlite3_close(db_); }

Result<void> Database::exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return failure_of(db_);
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the text needs no terminating zero. The tail is not asked for: only
  // the first statement in the text is compiled, unlike exec, which runs them all.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return failure_of(db_);
  }
  return Statement(db_, stmt);
}

// The Transaction keeps the address of db, so that object must not be moved or destroyed while the
// transaction lives.
Result<Transaction> Transaction::begin(Database& db, std::string_view how) {
  if (auto begun = db.exec(std::string(how)); !begun) return begun.failure();
  return Transaction(db);
}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors, and autocommit is then on again. After
  // a commit or a move db_ is null and nothing is sent.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  auto done = db_->exec("COMMIT");
  // A COMMIT that fails, for instance because the database is busy, can leave the transaction
  // open; db_ is kept so that the caller can try again or the destructor can roll back.
  if (done) db_ = nullptr;
  return done;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Failure Statement::failure() const { return failure_of(db_); }

Result<void> Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    return failure();
  }
  return {};
}

Result<void> Statement::bind_static(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) != SQLITE_OK) {
    return failure();
  }
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return failure();
  return {};
}

Result<void> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return failure();
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure();
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      // The failure was already copied into row, so the reset cannot disturb its text or code.
      reset();
      return row.failure();
    }
    if (!*row) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound again
  // read as NULL instead of its previous value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  // The text is fetched before its length, since fetching may convert the value and the byte count
  // must be that of the converted text. NULL comes back as an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))) : std::string();
}

std::string_view Statement::column_view(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
              : std::string_view();
}

// Ask this before reading the column as text: SQLite leaves the type undefined after a conversion.
bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

}  // namespace velloma::sqlite
