// A thin hold on SQLite for the cache databases. Each call of the core opens
// its own connection, uses it on one thread and closes it (the search's
// readers alone are kept between lookups): read-write, created
// when missing, URI names allowed, no per-connection mutex, extended result
// codes, and a busy wait before a statement gives up. Every connection is
// defensive, as for a file it does not trust: no trigger or view fires, no
// function the schema names is trusted, and no SQL may corrupt the file
// (`cache_database` checks what a file holds). Values only ever enter SQL
// as bound parameters.
//
// Failures are SQLite's own message, as the page shows it, with its extended
// result code.
// Threads: a Database and its Statements are used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velloma::sqlite {

inline constexpr std::chrono::milliseconds kBusyWait{5000};

class Statement;

// Whether a database's name may be a symbolic link. Refused, a link
// anywhere in the path is refused (SQLite's own check), so a caller that
// allows links in the folders above resolves them first.
enum class Links { follow, refuse };

class Database {
 public:
  static Result<Database> open(const std::filesystem::path& path,
                               std::chrono::milliseconds busy_wait = kBusyWait, Links links = Links::follow);

  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters.
  Result<void> exec(const std::string& sql);
  Result<Statement> prepare(std::string_view sql);

  sqlite3* handle() const { return db_; }
  // The row id of the last row this connection inserted.
  std::int64_t last_row() const { return sqlite3_last_insert_rowid(db_); }
  // Rows changed by this connection since it opened.
  std::int64_t total_changes() const { return sqlite3_total_changes64(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless committed; ROLLBACK is sent only
// while SQLite still has the transaction open.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db, std::string_view how = "BEGIN DEFERRED");
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as SQLite numbers them.
  Result<void> bind(int index, std::string_view text);
  // Binds the text without a copy: it must stay as it is until the
  // statement is reset or bound again.
  Result<void> bind_static(int index, std::string_view text);
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind_null(int index);

  // One step: true while a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, then makes the statement ready for new bindings.
  Result<void> run();
  void reset();

  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  // The column's text in place, valid until the next step or reset.
  std::string_view column_view(int index) const;
  bool column_is_null(int index) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Failure failure() const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace velloma::sqlite
