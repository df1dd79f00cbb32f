// The search index of one root, inside `search`: the tables of "index.sqlite",
// how a manuscript is cut into blocks, and how one manuscript's rows are
// replaced. Used by the lookup only.
//
// Threads: a Database belongs to the thread that opened it; nothing else here
// has state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/sqlite.hpp"

#include <chrono>

namespace velloma::search {

// One statement after another, each after a line feed and five spaces.
inline constexpr std::string_view kCreateIndex =
    "CREATE TABLE IF NOT EXISTS indexed(path TEXT PRIMARY KEY, stamp TEXT, longline INTEGER);\n"
    "     CREATE TABLE IF NOT EXISTS blocks(id INTEGER PRIMARY KEY,path TEXT,at INTEGER,body TEXT);\n"
    "     CREATE INDEX IF NOT EXISTS blocks_path ON blocks(path);\n"
    "     CREATE VIRTUAL TABLE IF NOT EXISTS gram USING fts5(body,tokenize='trigram case_sensitive 1');\n"
    "     CREATE TABLE IF NOT EXISTS term(key TEXT,id INTEGER,PRIMARY KEY(key,id)) WITHOUT ROWID;\n"
    "     CREATE INDEX IF NOT EXISTS term_id ON term(id);";

// Changed manuscripts are indexed several to a transaction, which writes each
// touched page of the term table once for all of them (the pages touched are
// spread over the whole table, so a commit costs about the same for one
// manuscript as for a hundred). A transaction, its commit included, holds the
// write lock for about this long, well within the busy wait of the
// database's other writers.
inline constexpr std::chrono::milliseconds kBatchTime{2000};

// A block: bytes from..to of the normalised text.
struct Block {
  std::size_t from = 0;
  std::size_t to = 0;
};

struct Cut {
  std::vector<Block> blocks;
  bool longline = false;  // some block ends inside a line
};

// Blocks of at most kBlockBytes that end after a line feed unless a single
// line is longer than that.
Cut cut(std::string_view text);

// "{size}-{modification time in ns}" of the file, links followed.
Result<std::string> stamp(const std::filesystem::path& path);

// Replaces every row of `rel` with those of `text`, inside the caller's
// transaction. Answers the long-line flag stored.
Result<bool> reindex(sqlite::Database& db, std::string_view rel, std::string_view text, std::string_view stamp);

}  // namespace velloma::search
