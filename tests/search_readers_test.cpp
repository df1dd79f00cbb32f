#include "outline/search_readers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sqlite.hpp"
#include "test_support.hpp"

namespace velloma::search {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A database at `file` whose one row holds `value`.
void make(const fs::path& file, int value) {
  auto db = sqlite::Database::open(file);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(" + std::to_string(value) + ")"));
}

std::int64_t single(sqlite::Database& db, const std::string& sql) {
  auto row = db.prepare(sql);
  if (!row) return -1;
  auto stepped = row->step();
  return stepped && *stepped ? row->column_int(0) : -1;
}

// A connection marked by its page cache's size, which a new reader sets to
// its own.
constexpr int kMarked = 77;

void mark(Reader& reader) { ASSERT_TRUE(reader.db().exec("PRAGMA cache_size=" + std::to_string(kMarked))); }
bool marked(Reader& reader) { return single(reader.db(), "PRAGMA cache_size") == kMarked; }

TEST(Readers, GivenBackAndTakenAgainUnlessTheFileWasMadeAnew) {
  ScratchDir scratch{"readers"};
  const fs::path file = scratch.path() / "index.sqlite";
  make(file, 1);
  {
    auto reader = Reader::take(file);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(single(reader->db(), "SELECT x FROM t"), 1);
    mark(*reader);
  }
  {
    auto again = Reader::take(file);
    ASSERT_TRUE(again);
    EXPECT_TRUE(marked(*again)) << "the reader given back is taken again";
    auto beside = Reader::take(file);
    ASSERT_TRUE(beside);
    EXPECT_FALSE(marked(*beside)) << "a second reader at once is a connection of its own";
  }

  // The cache deleted and made again by someone else: the kept connection
  // still reads the deleted file, and must not be handed out.
  fs::remove(file);
  make(file, 2);
  auto fresh = Reader::take(file);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(single(fresh->db(), "SELECT x FROM t"), 2);
  EXPECT_FALSE(marked(*fresh));
}

TEST(Readers, OneThatFailedOrHoldsItsLockIsNotKept) {
  ScratchDir scratch{"readers"};
  const fs::path file = scratch.path() / "index.sqlite";
  make(file, 1);
  {
    auto reader = Reader::take(file);
    ASSERT_TRUE(reader);
    mark(*reader);
    reader->discard();
  }
  {
    auto reader = Reader::take(file);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(marked(*reader)) << "a discarded reader is closed";
    mark(*reader);
    // Left inside a read transaction: kept, it would hold its shared lock.
    ASSERT_TRUE(reader->db().exec("BEGIN"));
    ASSERT_EQ(single(reader->db(), "SELECT x FROM t"), 1);
  }
  auto writer = sqlite::Database::open(file, std::chrono::milliseconds(0));
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->exec("UPDATE t SET x=3")) << "no idle reader holds the database";
  auto reader = Reader::take(file);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(marked(*reader));
  EXPECT_EQ(single(reader->db(), "SELECT x FROM t"), 3);
}

TEST(Readers, AMissingFileFails) {
  ScratchDir scratch{"readers"};
  EXPECT_FALSE(Reader::take(scratch.path() / "none.sqlite"));
  EXPECT_FALSE(fs::exists(scratch.path() / "none.sqlite"));
}

}  // namespace
}  // namespace velloma::search
