// A root's catalogue: the handle through which everything else reaches the
// root's manifest and its cache databases. Built afresh for each call from
// two folders (the root and its cache folder) and dropped after it.
//
// The manifest changes only by load, edit, commit: a commit names the digest
// its load saw and fails, leaving the file alone, when another writer got
// there first. The cache databases can be deleted at any time; they are
// rebuilt or refilled by normal use and never read back here; one that
// cannot be used is reset and written again.
//
// Threads: no lock of its own. Manifest work runs under the library lock;
// `cache_metrics` runs without it and relies on SQLite's own file locking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "library/cache_schema.hpp"
#include "library/manifest.hpp"
#include "base/result.hpp"

namespace velloma::outline_store {

inline constexpr std::string_view kInvalidPath = "INVALID_PATH";
inline constexpr std::string_view kManifestInvalid = "MANIFEST_INVALID";
inline constexpr std::string_view kManifestVersion = "MANIFEST_VERSION";
inline constexpr std::string_view kManifestFile = ".novel/manifest.json";
inline constexpr std::string_view kProjectDatabase = cache_schema::kProjectDatabase;
inline constexpr std::string_view kIndexDatabase = cache_schema::kIndexDatabase;

// Opens the cache folder's index database, reset first when it does not
// read, is damaged or holds what the program does not make
// (`cache_database`).
Result<sqlite::Database> open_index_database(const std::filesystem::path& cache,
                                             std::chrono::milliseconds busy_wait = sqlite::kBusyWait);

struct Heading {
  std::uint64_t from = 0;  // UTF-16 offset of the start of the heading's line
  std::uint64_t line = 0;  // 1-based
  std::uint8_t level = 0;
  std::string title;

  bool operator==(const Heading&) const = default;
};

struct Metrics {
  std::uint64_t words = 0;
  std::uint64_t characters = 0;
  std::uint64_t lines = 0;
  std::vector<Heading> headings;

  bool operator==(const Metrics&) const = default;
};

// Both read from an object (any key order, every field required, unknown keys
// skipped) or from an array of exactly their four fields.
Result<Heading> read_heading(const json::Json& value);
Result<Metrics> read_metrics(const json::Json& value);
json::Json to_json(const Heading& heading);
json::Json to_json(const std::vector<Heading>& headings);

struct Loaded {
  Manifest manifest;
  // Digest of the bytes read; none when the file does not exist.
  std::optional<std::string> revision;
};

class Catalogue {
 public:
  Catalogue(std::filesystem::path root, std::filesystem::path cache)
      : root_(std::move(root)), cache_(std::move(cache)) {}

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& cache() const { return cache_; }
  std::filesystem::path manifest_path() const { return root_ / kManifestFile; }

  Result<Loaded> load() const;
  // `expected` must be what the load that produced the manifest returned.
  Result<void> commit(const Manifest& manifest, const std::optional<std::string>& expected) const;
  // Load, edit, commit; the commit runs even when the edit changed nothing.
  Result<void> update(const std::function<void(Manifest&)>& edit) const;

  // Rewrites the directory-order table from the manifest's "order" map.
  static Result<void> project(const std::filesystem::path& cache, const Manifest& manifest);
  // Stores the page's counts and headings of one manuscript.
  Result<void> cache_metrics(std::string_view rel, std::string_view revision, const Metrics& metrics) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path cache_;
};

}  // namespace velloma::outline_store
