// The tables of a root's cache databases, all in one place: wherever one of
// the files is opened, what it may hold is known, so a file holding anything
// else (another version's tables, a planted trigger) is found and reset
// before use (`cache_database`).
//
// "project.sqlite" holds the directory order; "index.sqlite" the page's
// analyses, the search index and the book outline's cache.
#pragma once

#include <string_view>

#include "base/cache_database.hpp"

namespace velloma::cache_schema {

inline constexpr std::string_view kProjectDatabase = "project.sqlite";
inline constexpr std::string_view kIndexDatabase = "index.sqlite";

inline constexpr std::string_view kCreateDirectoryOrder =
    "CREATE TABLE IF NOT EXISTS directory_order(parent TEXT, name TEXT, position INTEGER, PRIMARY KEY(parent,name));";

inline constexpr std::string_view kCreateAnalysis =
    "CREATE TABLE IF NOT EXISTS analysis(path TEXT PRIMARY KEY, revision TEXT, words INTEGER, characters INTEGER, "
    "lines INTEGER, headings TEXT);";

// One statement after another, each after a line feed and five spaces.
inline constexpr std::string_view kCreateSearch =
    "CREATE TABLE IF NOT EXISTS indexed(path TEXT PRIMARY KEY, stamp TEXT, longline INTEGER);\n"
    "     CREATE TABLE IF NOT EXISTS blocks(id INTEGER PRIMARY KEY,path TEXT,at INTEGER,body TEXT);\n"
    "     CREATE INDEX IF NOT EXISTS blocks_path ON blocks(path);\n"
    "     CREATE VIRTUAL TABLE IF NOT EXISTS gram USING fts5(body,tokenize='trigram case_sensitive 1');\n"
    "     CREATE TABLE IF NOT EXISTS term(key TEXT,id INTEGER,PRIMARY KEY(key,id)) WITHOUT ROWID;\n"
    "     CREATE INDEX IF NOT EXISTS term_id ON term(id);";

inline constexpr std::string_view kCreateOutlineCache =
    "CREATE TABLE IF NOT EXISTS book_outline_v12(rel TEXT PRIMARY KEY,revision TEXT NOT NULL,summary TEXT NOT NULL)";

inline constexpr std::string_view kProjectSchema[] = {kCreateDirectoryOrder};
inline constexpr std::string_view kIndexSchema[] = {kCreateAnalysis, kCreateSearch, kCreateOutlineCache};

inline constexpr cache_database::Kind kProject{kProjectSchema};
// A new index has larger pages than SQLite's own: a library search for a
// common word reads most of the text stored in it, a page a read.
inline constexpr cache_database::Kind kIndex{kIndexSchema, 16384};

}  // namespace velloma::cache_schema
