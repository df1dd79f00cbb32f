/*
 * Checks, on real files in a scratch folder, which cache databases are kept, which are emptied in
 * place and which are refused. Most tests have `make_ours` build a database holding one note,
 * change the file through the helpers of the foreign database header or by file operations, then
 * open it again. The number of rows in `notes` tells the outcome: 1 means kept, 0 means reset.
 * `open` with a kind checks the file and may reset it, while plain `sqlite::Database::open` leaves
 * damage in place, so that a statement's own failure can be examined.
 */
#include "base/cache_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/temp.hpp"
#include "foreign_database.hpp"

namespace velloma::cache_database {
namespace {

namespace fs = std::filesystem;
using test::as_another_program;

// Split in two so that a test can run the first text alone and get a file with only `notes`. Each
// statement says IF NOT EXISTS, so the whole schema can be run over a file that already has some
// of its tables.
constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS notes(path TEXT PRIMARY KEY, body TEXT);",
    "CREATE TABLE IF NOT EXISTS words(key TEXT,id INTEGER,PRIMARY KEY(key,id)) WITHOUT ROWID;\n"
    "     CREATE INDEX IF NOT EXISTS words_id ON words(id);\n"
    "     CREATE VIRTUAL TABLE IF NOT EXISTS gram USING fts5(body,tokenize='trigram case_sensitive 1');"};
// 8192 differs from SQLite's usual default of 4096, so the page size checks can tell a file laid
// out by this kind from one made with default settings.
constexpr Kind kKind{kSchema, 8192};

// The file's identity on its disk, or 0 when it cannot be looked up. An equal number before and
// after a reset shows that the file was rewritten, not replaced by a new one under the same name.
ino_t inode_of(const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives the first column of the first row. A statement that fails or has no row gives -1, which no
// expected count or setting here equals. Uses EXPECT because gtest's ASSERT macros cannot return
// from a function that gives a value.
std::int64_t single(sqlite::Database& db, const std::string& sql) {
  auto query = db.prepare(sql);
  EXPECT_TRUE(query.ok()) << query.error();
  if (!query) return -1;
  auto row = query->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return row.ok() && *row ? query->column_int(0) : -1;
}

// Gives each test its own randomly named folder, so runs side by side do not meet. `file_` is only
// a name at first: the test decides what is put there.
class CacheDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velloma-cache-" + temp::random_suffix(8));
    fs::create_directories(dir_);
    file_ = dir_ / "cache.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A new database of our kind in the file's place, holding one note.
  void make_ours() {
    // Loops call this once per case, so what the last case left must go first. Removing a link
    // takes away the link and not the file it leads to.
    fs::remove(file_);
    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << db.error();
    auto inserted = db->exec("INSERT INTO notes VALUES('a.md','text')");
    ASSERT_TRUE(inserted.ok()) << inserted.error();
  }
  // The stream is a temporary, so it is flushed and closed by the end of the statement, before the
  // test reads or links the file.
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
  // Only the first schema text is run, so `words` and `gram` are missing while `notes` already
  // holds a row that must survive their making.
  as_another_program(part, std::string(kSchema[0]) + "INSERT INTO notes VALUES('b.md','x');");
  auto partial = open(part, kKind);
  ASSERT_TRUE(partial.ok()) << partial.error();
  EXPECT_EQ(single(*partial, "SELECT count(*) FROM notes"), 1);
  EXPECT_EQ(single(*partial, "SELECT count(*) FROM words"), 0) << "the missing tables are made";
  EXPECT_EQ(single(*partial, "SELECT count(*) FROM gram"), 0);
}

struct Foreign {
  std::string_view name;
  // Changes the file after it holds our tables and a note.
  std::function<void(const fs::path& file)> damage;
};

// Each case must lead to a reset. They range from files that are no database at all, through wrong
// columns and additions on `notes`, to full-text tables whose storage tables are damaged, missing
// or left without their owner.
const Foreign kForeign[] = {
    {"random bytes", [](const fs::path& file) { test::write_random_bytes(file, 30000, 7); }},
    {"cut to a third",
     [](const fs::path& file) {
       // 300 rows of 3000 characters add about 900,000 bytes. At two rows to a page of 8192 that
       // is some 150 pages, so the third that is left still has its header and schema but lacks
       // most of the pages the header counts.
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
       // The extra table `seen` is not one of the kind's own, yet it must vanish too: a reset
       // empties the whole file, not just the tables that were found wrong.
       as_another_program(file,
                          "CREATE TABLE seen(x); CREATE TRIGGER planted AFTER INSERT ON notes "
                          "BEGIN INSERT INTO seen VALUES(new.path); END;");
     }},
    {"an index of another name on a table of ours",
     [](const fs::path& file) { as_another_program(file, "CREATE INDEX planted ON notes(body);"); }},
    {"a damaged page in the full-text table's storage",
     [](const fs::path& file) { test::damage_storage_of(file, "gram_data", 1); }},
    {"a damaged page in the full-text table's settings",
     [](const fs::path& file) { test::damage_storage_of(file, "gram_config", 2); }},
    {"a full-text format this SQLite does not read",
     [](const fs::path& file) { as_another_program(file, "UPDATE gram_config SET v=99 WHERE k='version';"); }},
    {"a part of the full-text table missing",
     [](const fs::path& file) { as_another_program(file, "DROP TABLE gram_docsize;"); }},
    {"the full-text table's settings missing",
     [](const fs::path& file) { as_another_program(file, "DROP TABLE gram_config;"); }},
    {"the parts of a full-text table without the table",
     [](const fs::path& file) {
       // Removing only the schema row leaves storage tables such as `gram_data` behind, and a new
       // `gram` would need those same names.
       as_another_program(file, "PRAGMA writable_schema=ON; DELETE FROM sqlite_schema WHERE name='gram';");
     }},
    {"a damaged list of free pages where a missing table goes",
     [](const fs::path& file) {
       // Dropping the tables puts their pages on the free list, which is where SQLite looks first
       // when the missing tables are made again. The damage thus shows only while creating, not
       // while checking what is there.
       as_another_program(file, "DROP TABLE words; DROP TABLE gram;");
       test::damage_free_list(file, 3);
     }},
};

TEST_F(CacheDatabase, AnythingElseIsResetToEmptyInPlace) {
  for (const Foreign& c : kForeign) {
    make_ours();
    c.damage(file_);
    // Another connection holds the file open, as the indexer or an outline
    // may: the reset happens under it, in the same file.
    auto other = sqlite::Database::open(file_);
    ASSERT_TRUE(other.ok()) << c.name;
    // Taken after the damage and before the reset, so that only what `open` does is compared.
    const auto inode = inode_of(file_);

    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << c.name << ": " << db.error();
    EXPECT_EQ(single(*db, "SELECT count(*) FROM notes"), 0) << c.name;
    EXPECT_EQ(single(*db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('seen','planted')"), 0) << c.name;
    EXPECT_EQ(single(*db, "PRAGMA user_version"), 0) << c.name;
    EXPECT_EQ(single(*db, "PRAGMA page_size"), 8192) << c.name;
    // FTS5's own command, which fails when the index is not consistent, so an empty but broken
    // full-text table would not pass.
    EXPECT_TRUE(db->exec("INSERT INTO gram(gram) VALUES('integrity-check')").ok()) << c.name;
    EXPECT_EQ(inode_of(file_), inode) << c.name << ": the same file";

    // Made again and used by both connections.
    ASSERT_TRUE(db->exec("INSERT INTO notes VALUES('a.md','text'); INSERT INTO gram VALUES('中文好');").ok()) << c.name;
    // `other` was opened before the reset and must see the new tables and rows without being
    // opened again.
    EXPECT_EQ(single(*other, "SELECT count(*) FROM notes"), 1) << c.name;
    // The trigram tokenizer indexes runs of three characters, so this three-character text is the
    // shortest that a match can find.
    EXPECT_EQ(single(*other, "SELECT count(*) FROM gram WHERE gram MATCH '中文好'"), 1) << c.name;
    EXPECT_TRUE(*fits(*other, kKind)) << c.name;
  }
}

TEST_F(CacheDatabase, ObjectsOfOtherNamesOnNoTableOfOursAreLeftAlone) {
  // What a later version may add beside the tables it shares with this one.
  make_ours();
  as_another_program(file_,
                     "CREATE TABLE later(x PRIMARY KEY, y); CREATE INDEX later_y ON later(y); "
                     "INSERT INTO later VALUES(1, 2); CREATE VIEW look AS SELECT * FROM notes;");
  // Opened twice, so that anything the first `open` changed would show at the second.
  for (int opened = 0; opened < 2; ++opened) {
    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_EQ(single(*db, "SELECT count(*) FROM notes"), 1) << "nothing was reset";
    EXPECT_EQ(single(*db, "SELECT count(*) FROM later"), 1);
    // `later_y` stands on a table outside the kind and is kept, whereas an index on `notes` leads
    // to a reset in the test above.
    EXPECT_EQ(single(*db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('later_y','look')"), 2);
    EXPECT_FALSE(db->exec("SELECT * FROM look").ok()) << "views still do not run";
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
  // The insert itself must succeed: a trigger is passed over and does not make writes to its table
  // fail.
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(single(*db, "SELECT count(*) FROM seen"), 0) << "the trigger did not fire";
  EXPECT_FALSE(db->exec("SELECT * FROM look").ok()) << "views do not run";
  // Either statement, if let through, could leave the file inconsistent: one rewrites the schema
  // text, the next writes behind FTS5's back into its storage.
  EXPECT_FALSE(db->exec("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='x'").ok());
  EXPECT_FALSE(db->exec("INSERT INTO gram_data VALUES(99, x'00')").ok()) << "no write to the index's own tables";
}

// Pairs failures that mean a damaged file with ordinary ones that must not cost the user a cache.
// In the full disk case SQLite will not set the page limit below the file's present size, so the
// limit becomes that size. Each row of 9000 characters is larger than a page of 8192 and needs new
// pages, so the insert runs out of room.
TEST_F(CacheDatabase, DamageIsToldBySQLitesCodesNotItsTexts) {
  // Each case makes a real failure on a plain connection to a file of ours.
  const struct {
    std::string_view name;
    std::function<void(const fs::path& file)> before;
    std::string_view statement;
    bool damaged;
  } cases[] = {
      {"a damaged table", [](const fs::path& file) { test::damage_storage_of(file, "notes", 4); },
       "SELECT * FROM notes", true},
      {"a damaged full-text table's settings, in FTS5's words",
       [](const fs::path& file) { test::damage_storage_of(file, "gram_config", 5); }, "SELECT * FROM gram", true},
      {"a table made where the free pages are damaged, in FTS5's words",
       [](const fs::path& file) {
         // With `gram` dropped, the statement that makes it again has to take pages from the
         // damaged free list.
         as_another_program(file, "DROP TABLE gram;");
         test::damage_free_list(file, 6);
       },
       "CREATE VIRTUAL TABLE gram USING fts5(body)", true},
      {"not a database", [](const fs::path& file) { test::write_random_bytes(file, 30000, 7); },
       "SELECT * FROM notes", true},
      {"a full disk", [](const fs::path&) {},
       "PRAGMA max_page_count=3; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<9) "
       "INSERT INTO notes SELECT 'n'||i, printf('%.*c', 9000, 'x') FROM n",
       false},
      {"a table that is not there", [](const fs::path&) {}, "SELECT * FROM nowhere", false},
      // Opening such a file resets it; a statement's failure on it is no
      // damage.
      {"a full-text format this SQLite does not read",
       [](const fs::path& file) { as_another_program(file, "UPDATE gram_config SET v=99 WHERE k='version';"); },
       "SELECT * FROM gram", false},
  };
  for (const auto& c : cases) {
    make_ours();
    c.before(file_);
    // Opened without a kind, since `open` with one would reset the file before the statement could
    // fail.
    auto db = sqlite::Database::open(file_);
    ASSERT_TRUE(db.ok()) << c.name;
    auto ran = db->exec(std::string(c.statement));
    ASSERT_FALSE(ran.ok()) << c.name;
    EXPECT_EQ(damaged(ran.failure()), c.damaged) << c.name << ": " << ran.error();
    // Building a new failure from the text alone drops the SQLite code, so even the truly damaged
    // cases must now be judged undamaged.
    EXPECT_FALSE(damaged(fail(ran.error()))) << c.name << ": a text alone is no damage";
  }
}

// Gives an empty string when the file cannot be read, so for the link to nowhere the comparison is
// of two empty strings and the separate existence check does the work.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writing through any of these names would change a file that belongs to someone else. A hard link
// is the subtle one: it looks like a regular file, but its bytes are also the chapter's or the
// other database's.
TEST_F(CacheDatabase, OnlyAFileOfItsOwnIsOpened) {
  const fs::path text = dir_ / "chapter.md";
  write(text, "# A writer's chapter\n");
  const fs::path theirs = dir_ / "theirs.sqlite";
  as_another_program(theirs, "CREATE TABLE theirs(x); INSERT INTO theirs VALUES('kept');");
  const struct {
    std::string_view name;
    fs::path outside;
    std::function<void(const fs::path& outside, const fs::path& file)> place;
  } cases[] = {
      {"a link to a text file", text, [](const auto& o, const auto& f) { fs::create_symlink(o, f); }},
      {"a link to another program's database", theirs, [](const auto& o, const auto& f) { fs::create_symlink(o, f); }},
      {"a hard link to a text file", text, [](const auto& o, const auto& f) { fs::create_hard_link(o, f); }},
      {"a hard link to another program's database", theirs,
       [](const auto& o, const auto& f) { fs::create_hard_link(o, f); }},
      {"a link to nowhere", dir_ / "nowhere", [](const auto& o, const auto& f) { fs::create_symlink(o, f); }},
      {"a folder", dir_ / "folder", [](const auto& o, const auto& f) {
         fs::create_directory(f);
         std::ofstream(o) << "kept";
       }},
  };
  for (const auto& c : cases) {
    // Does not follow links, so the outside file stays, and it also clears the folder case, which
    // a plain remove could not do once the folder had content.
    fs::remove_all(file_);
    c.place(c.outside, file_);
    // Read after placing, because the folder case writes its outside file only then.
    const std::string before = bytes_of(c.outside);
    // The second attempt shows that a refusal leaves nothing behind that would let the next one
    // through.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto db = open(file_, kKind);
      ASSERT_FALSE(db.ok()) << c.name;
      EXPECT_EQ(db.error(), kNotOwnFile) << c.name;
    }
    EXPECT_EQ(bytes_of(c.outside), before) << c.name;
    // SQLite creates a missing database when it opens one, so a link to nowhere could otherwise
    // bring a file into being at its target.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.name;
    fs::remove_all(file_);
  }
}

// The name is checked again at the time of the reset, not just at opening: here the file is sound
// when opened and changes while the connection is held.
TEST_F(CacheDatabase, ANameThatStopsBeingItsOwnIsNeverReset) {
  const fs::path text = dir_ / "chapter.md";
  write(text, "# A writer's chapter\n");
  const struct {
    std::string_view name;
    std::function<void(const fs::path& file)> change;
  } cases[] = {
      {"a second name", [&](const fs::path& file) { fs::create_hard_link(file, dir_ / "second.sqlite"); }},
      {"a link in its place",
       [&](const fs::path& file) {
         // The open connection follows the moved file, while the name now leads to the chapter.
         fs::rename(file, dir_ / "moved.sqlite");
         fs::create_symlink(text, file);
       }},
  };
  for (const auto& c : cases) {
    // Making a hard link fails when the name is taken, so what an earlier case left is cleared
    // first.
    fs::remove(dir_ / "second.sqlite");
    fs::remove(dir_ / "moved.sqlite");
    make_ours();
    auto db = open(file_, kKind);
    ASSERT_TRUE(db.ok()) << c.name;
    c.change(file_);
    EXPECT_FALSE(reset(*db, kKind).ok()) << c.name;
    // The failure carries SQLITE_CORRUPT, a code that does call for a reset, so the refusal can
    // only come from the file's name.
    EXPECT_FALSE(reset_if_damaged(*db, kKind, Failure{"damaged", SQLITE_CORRUPT})) << c.name;
    EXPECT_EQ(single(*db, "SELECT count(*) FROM notes"), 1) << c.name << ": nothing was emptied";
    EXPECT_EQ(bytes_of(text), "# A writer's chapter\n") << c.name;
  }
}

TEST_F(CacheDatabase, AJournalIsNeverWrittenThroughALink) {
  const fs::path text = dir_ / "chapter.md";
  write(text, "# A writer's chapter\n");
  make_ours();
  // SQLite names its rollback journal after the database with this ending, so a link waiting there
  // would send journal bytes into the chapter.
  fs::create_symlink(text, file_.string() + "-journal");
  auto db = open(file_, kKind);
  // Opening may succeed or fail; only the chapter's bytes are held to a result.
  if (db) (void)db->exec("INSERT INTO notes VALUES('b.md','more')");
  EXPECT_EQ(bytes_of(text), "# A writer's chapter\n");
}

TEST_F(CacheDatabase, LinksInTheFoldersAboveAreFollowed) {
  // A cache folder, or a folder above it, moved to another disk.
  const fs::path real = dir_ / "elsewhere";
  fs::create_directories(real);
  fs::create_directory_symlink(real, dir_ / "linked");
  // The first round makes the file and the second finds it again, so the counts are 1 and then 2.
  for (int opened = 0; opened < 2; ++opened) {
    auto db = open(dir_ / "linked" / "cache.sqlite", kKind);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->exec("INSERT INTO notes VALUES('n" + std::to_string(opened) + "','x')").ok());
    EXPECT_EQ(single(*db, "SELECT count(*) FROM notes"), opened + 1);
  }
  // Looks at the entry without following links, so the database must be a real file in the real
  // folder.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real / "cache.sqlite")));
}

TEST_F(CacheDatabase, ABusyFileIsNotReset) {
  make_ours();
  // A raw SQLite handle plays the other user of the file and holds the exclusive lock.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A wait of zero makes the attempt fail at once while the lock is held.
  auto db = open(file_, kKind, std::chrono::milliseconds(0));
  EXPECT_FALSE(db.ok());
  // If busy counted as damage, a cache in use elsewhere would be emptied.
  EXPECT_FALSE(damaged(db.failure())) << db.error();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  auto later = open(file_, kKind);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(single(*later, "SELECT count(*) FROM notes"), 1) << "the note is still there";
}

}  // namespace
}  // namespace velloma::cache_database
