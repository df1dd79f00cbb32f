#include "base/cache_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/temp.hpp"
#include "foreign_database.hpp"

namespace velloma::cache_database {
namespace {

namespace fs = std::filesystem;
using test::as_another_program;

constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS notes(path TEXT PRIMARY KEY, body TEXT);",
    "CREATE TABLE IF NOT EXISTS words(key TEXT,id INTEGER,PRIMARY KEY(key,id)) WITHOUT ROWID;\n"
    "     CREATE INDEX IF NOT EXISTS words_id ON words(id);\n"
    "     CREATE VIRTUAL TABLE IF NOT EXISTS gram USING fts5(body,tokenize='trigram case_sensitive 1');"};
constexpr Kind kKind{kSchema, 8192};

ino_t inode_of(const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::int64_t single(sqlite::Database& db, const std::string& sql) {
  auto query = db.prepare(sql);
  EXPECT_TRUE(query.ok()) << query.error();
  if (!query) return -1;
  auto row = query->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return row.ok() && *row ? query->column_int(0) : -1;
}

class CacheDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-cache-" + temp::random_suffix(8));
    fs::create_directories(dir_);
    file_ = dir_ / "cache.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A database of our kind holding one note.
  void make_ours() {
    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << db.error();
    for (std::string_view statement : kSchema) ASSERT_TRUE(db->exec(std::string(statement)).ok());
    auto inserted = db->exec("INSERT INTO notes VALUES('a.md','text')");
    ASSERT_TRUE(inserted.ok()) << inserted.error();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(CacheDatabase, WhatTheProgramMakesIsKeptWholeOrInPart) {
  make_ours();
  auto db = open(file_, kKind);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(single(*db, "SELECT count(*) FROM notes"), 1);
  EXPECT_EQ(single(*db, "PRAGMA page_size"), 8192) << "a new file takes the kind's page size";

  // A file with only some of the tables, the others to be made.
  const fs::path part = dir_ / "part.sqlite";
  as_another_program(part, std::string(kSchema[0]) + "INSERT INTO notes VALUES('b.md','x');");
  auto partial = open(part, kKind);
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_EQ(single(*partial, "SELECT count(*) FROM notes"), 1);
}

struct Foreign {
  std::string_view name;
  // Changes the file after it holds our tables and a note.
  std::function<void(const fs::path& file)> damage;
};

const Foreign kForeign[] = {
    {"random bytes", [](const fs::path& file) { test::write_random_bytes(file, 30000, 7); }},
    {"cut to a third",
     [](const fs::path& file) {
       as_another_program(file,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
                          "INSERT INTO notes SELECT 'n'||i, printf('%.*c', 3000, 'x') FROM n");
       fs::resize_file(file, fs::file_size(file) / 3);
     }},
    {"the start of a header alone",
     [](const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::trunc) << "SQLite format 3"; }},
    {"a table of ours with another column",
     [](const fs::path& file) {
       as_another_program(file, "DROP TABLE notes; CREATE TABLE notes(path TEXT PRIMARY KEY, body TEXT, extra);");
     }},
    {"a table of ours under other columns",
     [](const fs::path& file) { as_another_program(file, "DROP TABLE notes; CREATE TABLE notes(name TEXT, body);"); }},
    {"a trigger on a table of ours",
     [](const fs::path& file) {
       as_another_program(file,
                          "CREATE TABLE seen(x); CREATE TRIGGER planted AFTER INSERT ON notes "
                          "BEGIN INSERT INTO seen VALUES(new.path); END;");
     }},
    {"a view", [](const fs::path& file) { as_another_program(file, "CREATE VIEW look AS SELECT * FROM notes;"); }},
    {"a table of its own", [](const fs::path& file) { as_another_program(file, "CREATE TABLE other(x);"); }},
};

TEST_F(CacheDatabase, AnythingElseIsResetToEmptyInPlace) {
  for (const Foreign& c : kForeign) {
    fs::remove(file_);
    make_ours();
    c.damage(file_);
    // Another connection holds the file open, as the indexer or an outline
    // may: the reset happens under it, in the same file.
    auto other = sqlite::Database::open(file_);
    ASSERT_TRUE(other.ok()) << c.name;
    const auto inode = inode_of(file_);

    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << c.name << ": " << db.error();
    EXPECT_EQ(single(*db, "SELECT count(*) FROM sqlite_schema"), 0) << c.name;
    EXPECT_EQ(single(*db, "PRAGMA user_version"), 0) << c.name;
    EXPECT_EQ(single(*db, "PRAGMA page_size"), 8192) << c.name;
    EXPECT_EQ(inode_of(file_), inode) << c.name << ": the same file";

    // Made again and used by both connections.
    for (std::string_view statement : kSchema) ASSERT_TRUE(db->exec(std::string(statement)).ok()) << c.name;
    ASSERT_TRUE(db->exec("INSERT INTO notes VALUES('a.md','text')").ok()) << c.name;
    EXPECT_EQ(single(*other, "SELECT count(*) FROM notes"), 1) << c.name;
    EXPECT_TRUE(*fits(*other, kKind)) << c.name;
  }
}

TEST_F(CacheDatabase, NothingInTheFileRunsOrCorruptsIt) {
  make_ours();
  as_another_program(file_,
                     "CREATE TABLE seen(x); CREATE TRIGGER planted AFTER INSERT ON notes "
                     "BEGIN INSERT INTO seen VALUES(new.path); END; CREATE VIEW look AS SELECT * FROM notes;");
  // Even on a connection that never checked the schema.
  auto db = sqlite::Database::open(file_);
  ASSERT_TRUE(db.ok());
  auto inserted = db->exec("INSERT INTO notes VALUES('b.md','x')");
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(single(*db, "SELECT count(*) FROM seen"), 0) << "the trigger did not fire";
  EXPECT_FALSE(db->exec("SELECT * FROM look").ok()) << "views do not run";
  EXPECT_FALSE(db->exec("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='x'").ok());
  EXPECT_FALSE(db->exec("INSERT INTO gram_data VALUES(99, x'00')").ok()) << "no write to the index's own tables";
}

TEST_F(CacheDatabase, OnlySQLitesOwnTextsOfDamageCount) {
  const struct {
    std::string_view text;
    bool damaged;
  } cases[] = {
      {"database disk image is malformed", true},
      {"file is not a database", true},
      {"malformed database schema (notes) - near \"x\": syntax error", true},
      {"unsupported file format", true},
      {"database is locked", false},
      {"no such table: notes", false},
      {"disk I/O error", false},
      {"No such file or directory", false},
  };
  for (const auto& c : cases) EXPECT_EQ(damaged(c.text), c.damaged) << c.text;
}

TEST_F(CacheDatabase, ABusyFileIsNotReset) {
  make_ours();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto db = open(file_, kKind, std::chrono::milliseconds(0));
  EXPECT_FALSE(db.ok());
  EXPECT_FALSE(damaged(db.error())) << db.error();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  auto later = open(file_, kKind);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(single(*later, "SELECT count(*) FROM notes"), 1) << "the note is still there";
}

}  // namespace
}  // namespace velloma::cache_database
