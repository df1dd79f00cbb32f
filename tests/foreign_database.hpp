// What another program may do to a cache database: run SQL on it with a
// plain connection (none of our guards, a wait for any writer of ours), put
// random bytes in its place; and what a failing disk may do to one page of
// it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace velloma::test {

inline void as_another_program(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 30000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline void write_random_bytes(const std::filesystem::path& file, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The value of the first row of a query, as another program reads it.
inline std::int64_t read_number(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  std::int64_t out = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
    out = sqlite3_column_int64(query, 0);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  EXPECT_GE(out, 0) << sql;
  return out;
}

// Random bytes over one page of the file, numbered from 1.
inline void damage_page(const std::filesystem::path& file, std::int64_t page, std::uint32_t seed) {
  const std::int64_t size = read_number(file, "PRAGMA page_size");
  ASSERT_GT(page, 1);
  std::mt19937 random(seed);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp((page - 1) * size);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

// Damages the first page of a table's or index's storage.
inline void damage_storage_of(const std::filesystem::path& file, const std::string& name, std::uint32_t seed) {
  damage_page(file, read_number(file, "SELECT rootpage FROM sqlite_schema WHERE name='" + name + "'"), seed);
}

// Damages the list of free pages, which SQLite reads only when it needs a
// page for something new: the file's schema and rows still read.
inline void damage_free_list(const std::filesystem::path& file, std::uint32_t seed) {
  ASSERT_GT(read_number(file, "PRAGMA freelist_count"), 0);
  std::ifstream in(file, std::ios::binary);
  unsigned char header[36];
  in.read(reinterpret_cast<char*>(header), sizeof header);
  std::int64_t trunk = 0;
  for (int i = 32; i < 36; ++i) trunk = trunk << 8 | header[i];
  damage_page(file, trunk, seed);
}

}  // namespace velloma::test
