// The backup batch of one renumbering: a folder "batch-" plus six random
// characters inside the root's ".novel/renumber-history", holding
// - "0.gz", "1.gz", ...: one gzip member (DEFLATE level 1) of the old bytes of
//   each changed manuscript, by its 0-based position among the changes;
// - "manifest.json": the root's manifest as it stood before, compact;
// - "files.json": a compact array of {"after", "before", "path"} per ".gz"
//   file, in the same order: new revision, old revision, path relative to
//   the root.
// Every file is flushed to disk before the batch counts as complete. An
// unfinished batch is removed with everything in it when its owner goes
// away; a finished one stays for good: the core never reads it back.
//
// Threads: under the library lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "library/manifest.hpp"
#include "base/result.hpp"
#include "base/temp.hpp"

namespace velloma::folder_tidy {

inline constexpr std::string_view kHistoryFolder = ".novel/renumber-history";
inline constexpr std::string_view kBatchPrefix = "batch-";
inline constexpr std::string_view kManifestCopy = "manifest.json";
inline constexpr std::string_view kFilesRecord = "files.json";
inline constexpr int kBackupLevel = 1;

// One prepared file change, in plan order.
struct Pending {
  std::filesystem::path path;
  std::string old_bytes;  // as read
  std::string new_bytes;  // edited
  std::string old_revision;
  std::string new_revision;
};

class Batch {
 public:
  // Creates the history folder when missing ("INVALID_PATH" when it is a
  // symbolic link) and a new batch folder inside it, for the root at `root`.
  static Result<Batch> create(const std::filesystem::path& root);

  // Writes the next ".gz" file and records the change.
  Result<void> add(const Pending& change);

  // Writes "manifest.json" and "files.json" and keeps the batch.
  Result<void> finish(const outline_store::Manifest& before);

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  Batch(temp::Dir dir, std::filesystem::path root) : dir_(std::move(dir)), root_(std::move(root)) {}

  temp::Dir dir_;
  std::filesystem::path root_;
  json::Json files_ = json::Json::array();
};

}  // namespace velloma::folder_tidy
