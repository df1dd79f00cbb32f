// Connections that read an index beside a lookup's own, inside `search`,
// kept open between lookups with the file mapped into memory: a common
// word reads most of the index's text, which a fresh connection would
// copy page by page out of the file again after reading the schema anew.
//
// A kept connection serves only the file it opened: once the index was
// deleted or made anew (the index is a cache that may go at any time), the
// connections of the old file are closed instead of being handed out.
//
// Threads: any thread may take a reader; a reader is used by one thread at
// a time and may be given back from another.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace velloma::search {

// Which file a path names now: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

class Reader {
 public:
  // A kept reader of the file `file` names now, or a new one. The
  // connection waits for no lock: a busy database fails at once.
  static Result<Reader> take(const std::filesystem::path& file);

  Reader(Reader&& other) noexcept
      : file_(std::move(other.file_)), identity_(other.identity_), db_(std::move(other.db_)), keep_(other.keep_) {
    other.db_.reset();
  }
  Reader& operator=(Reader&&) = delete;
  Reader(const Reader&) = delete;
  // Keeps the connection for the next lookup, unless it failed.
  ~Reader();

  sqlite::Database& db() { return *db_; }
  // The connection failed: it is closed rather than kept.
  void discard() { keep_ = false; }

 private:
  Reader(std::string file, FileIdentity identity, sqlite::Database db)
      : file_(std::move(file)), identity_(identity), db_(std::move(db)) {}

  std::string file_;
  FileIdentity identity_;
  std::optional<sqlite::Database> db_;
  bool keep_ = true;
};

}  // namespace velloma::search
