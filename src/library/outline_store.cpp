/*
 * Reads and writes a root's JSON manifest and copies its order, and the page's metrics, into
 * SQLite caches. A load returns the manifest with a digest of its bytes, and `update` passes that
 * digest on to `commit`, which uses it to choose between replacing the file and creating it. Once
 * the file is written, the order table is rebuilt from the same manifest. Both cache writers run
 * inside `write_resetting`, so a damaged database is emptied and filled again.
 */
#include "library/outline_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/cache_database.hpp"
#include "base/files.hpp"
#include "base/json_read.hpp"
#include "base/sqlite.hpp"

namespace velloma::outline_store {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view kClearDirectoryOrder = "DELETE FROM directory_order;";
// A row that breaks a uniqueness constraint is skipped instead of failing the whole rebuild.
constexpr std::string_view kInsertDirectoryOrder = "INSERT OR IGNORE INTO directory_order VALUES(?,?,?)";
constexpr std::string_view kStoreAnalysis = "INSERT OR REPLACE INTO analysis VALUES(?,?,?,?,?,?)";

bool is_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Reads the manifest without following a link and without blocking: a FIFO
// or device under that name must not hang the library lock forever.
Result<std::optional<std::string>> read_manifest_file(const fs::path& path) {
  // O_NOFOLLOW covers only the last part of the path, which is why `load` also checks the parent
  // folder. O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can
  // turn it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty value and not a failure; `load` turns it into a fresh manifest
    // without a revision.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(files::error(errno));
  }
  struct stat st{};
  // The type is taken from the open descriptor, so it belongs to the very file that is read, even
  // if the name has since been given to another.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(files::error(err));
  }
  auto bytes = files::read_all(fd);
  ::close(fd);
  if (!bytes) return bytes.failure();
  return std::optional<std::string>(std::move(*bytes));
}

Result<void> create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(files::error(ec));
  return {};
}

// SQLite integers are signed 64-bit. A count of 2^63 or more is refused here, as the cast would
// otherwise store it as a negative number.
Result<std::int64_t> as_sql_integer(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail("integer too large for the database: " + std::to_string(value));
  }
  return static_cast<std::int64_t>(value);
}

// A null pointer stands for an absent key and becomes a missing-field failure naming it, so `read`
// is called only on a value that exists.
template <class T>
Result<T> field(const Json* value, std::string_view name, Result<T> (*read)(const Json&)) {
  if (!value) return fail(json_read::missing_field(name));
  return read(*value);
}

// Runs `write` on the database, and once more after emptying it when the
// file turned out damaged where the write reached: a cache is refilled
// rather than failing every write from then on.
Result<void> write_resetting(sqlite::Database& db, const cache_database::Kind& kind,
                             const std::function<Result<void>()>& write) {
  // `write` can run twice, the second time on an emptied database, so it must create its own table
  // and prepare its own statements on each run. The second result is final: there is no third
  // attempt.
  auto written = write();
  if (written || !cache_database::reset_if_damaged(db, kind, written.failure())) return written;
  return write();
}

}  // namespace

Result<sqlite::Database> open_index_database(const fs::path& cache, std::chrono::milliseconds busy_wait) {
  return cache_database::open(cache / kIndexDatabase, cache_schema::kIndex, busy_wait);
}

Result<Heading> read_heading(const Json& value) {
  auto found = json_read::fields(value, "Heading", {"from", "line", "level", "title"}, 4);
  if (!found) return found.failure();
  const auto& f = *found;
  auto from = field<std::uint64_t>(f[0], "from", json_read::u64);
  if (!from) return from.failure();
  auto line = field<std::uint64_t>(f[1], "line", json_read::u64);
  if (!line) return line.failure();
  auto level = field<std::uint64_t>(f[2], "level", json_read::u64);
  if (!level) return level.failure();
  // Checked before the narrowing cast below, which would turn 256 into 0.
  if (*level > 255) return fail("level out of range: " + std::to_string(*level));
  auto title = field<std::string>(f[3], "title", json_read::string);
  if (!title) return title.failure();
  return Heading{*from, *line, static_cast<std::uint8_t>(*level), std::move(*title)};
}

Result<Metrics> read_metrics(const Json& value) {
  auto found = json_read::fields(value, "Metrics", {"words", "characters", "lines", "headings"}, 4);
  if (!found) return found.failure();
  const auto& f = *found;
  Metrics metrics;
  auto words = field<std::uint64_t>(f[0], "words", json_read::u64);
  if (!words) return words.failure();
  auto characters = field<std::uint64_t>(f[1], "characters", json_read::u64);
  if (!characters) return characters.failure();
  auto lines = field<std::uint64_t>(f[2], "lines", json_read::u64);
  if (!lines) return lines.failure();
  // `field` takes a reader of one whole value, while a list also needs a reader for its elements,
  // so the missing case is handled by hand.
  if (!f[3]) return fail(json_read::missing_field("headings"));
  auto headings = json_read::list(*f[3], read_heading);
  if (!headings) return headings.failure();
  metrics.headings = std::move(*headings);
  metrics.words = *words;
  metrics.characters = *characters;
  metrics.lines = *lines;
  return metrics;
}

Json to_json(const Heading& heading) {
  Json out = Json::object();
  out["from"] = heading.from;
  out["line"] = heading.line;
  out["level"] = heading.level;
  out["title"] = heading.title;
  return out;
}

Json to_json(const std::vector<Heading>& headings) {
  // Starting from an array makes a page without headings an empty list and not a null.
  Json out = Json::array();
  for (const auto& heading : headings) out.push_back(to_json(heading));
  return out;
}

Result<Loaded> Catalogue::load() const {
  const fs::path path = manifest_path();
  // Both the file and its folder are checked, since a link at either place could lead the read
  // outside the root.
  if (is_link(path) || is_link(path.parent_path())) return fail(std::string(kInvalidPath));
  auto bytes = read_manifest_file(path);
  if (!bytes) return bytes.failure();
  if (!*bytes) return Loaded{Manifest{}, std::nullopt};
  auto manifest = read_manifest(**bytes);
  if (!manifest) return fail(std::string(kManifestInvalid));
  // Tested apart from parsing, so a manifest that reads well but has another version gets its own
  // error code.
  if (manifest->version != 1) return fail(std::string(kManifestVersion));
  // The digest is of the bytes as read, not of the manifest written out again, because formatting
  // may differ and `commit` compares against the file.
  return Loaded{std::move(*manifest), files::digest(**bytes)};
}

Result<void> Catalogue::commit(const Manifest& manifest, const std::optional<std::string>& expected) const {
  // Serialized before anything on disk is touched, so a manifest that cannot be written out leaves
  // no new folder behind.
  auto bytes = write_pretty(manifest);
  if (!bytes) return bytes.failure();
  const fs::path path = manifest_path();
  if (auto made = create_folder(path.parent_path()); !made) return made;
  // No revision means the load found no file, so the manifest is created as a new one; otherwise
  // the digest guards the replacement.
  if (expected) {
    auto written = files::replace_bytes(path, *expected, *bytes);
    if (!written) return written.failure();
  } else {
    if (auto created = files::new_bytes(path, *bytes); !created) return created;
  }
  // The order table is a cache: a failure to rebuild it must not turn a
  // written manifest into a reported failure.
  (void)project(cache_, manifest);
  return {};
}

Result<void> Catalogue::update(const std::function<void(Manifest&)>& edit) const {
  auto loaded = load();
  if (!loaded) return loaded.failure();
  edit(loaded->manifest);
  // The revision from the load above goes with the edited manifest; taking a newer digest here
  // would let the commit overwrite another writer's change.
  return commit(loaded->manifest, loaded->revision);
}

Result<void> Catalogue::project(const fs::path& cache, const Manifest& manifest) {
  if (auto made = create_folder(cache); !made) return made;
  auto db = cache_database::open(cache / kProjectDatabase, cache_schema::kProject);
  if (!db) return db.failure();
  return write_resetting(*db, cache_schema::kProject, [&]() -> Result<void> {
    // Clearing and refilling share one transaction, so another connection sees the old order or
    // the complete new one, never a half-filled table.
    auto transaction = sqlite::Transaction::begin(*db);
    if (!transaction) return transaction.failure();
    const std::string batch =
        std::string(cache_schema::kCreateDirectoryOrder) + " " + std::string(kClearDirectoryOrder);
    // The create statement comes first in the batch, so that the delete has a table to work on in
    // a new or just emptied database.
    if (auto reset = db->exec(batch); !reset) return reset;
    auto insert = db->prepare(kInsertDirectoryOrder);
    if (!insert) return insert.failure();
    for (const auto& [parent, names] : manifest.order) {
      // The position is the index within the folder's list: names b, a under the parent "" are
      // bound as ("", b, 0) and ("", a, 1).
      for (std::size_t position = 0; position < names.size(); ++position) {
        if (auto b = insert->bind(1, parent); !b) return b;
        if (auto b = insert->bind(2, names[position]); !b) return b;
        if (auto b = insert->bind(3, static_cast<std::int64_t>(position)); !b) return b;
        if (auto ran = insert->run(); !ran) return ran;
      }
    }
    return transaction->commit();
  });
}

Result<void> Catalogue::cache_metrics(std::string_view rel, std::string_view revision, const Metrics& metrics) const {
  if (auto made = create_folder(cache_); !made) return made;
  // Headings and counts are converted before the database is opened, so a value that cannot be
  // stored fails without touching the cache.
  auto headings = json::compact(to_json(metrics.headings));
  if (!headings) return headings.failure();
  const std::uint64_t counts[] = {metrics.words, metrics.characters, metrics.lines};
  std::int64_t values[3];
  for (int i = 0; i < 3; ++i) {
    auto value = as_sql_integer(counts[i]);
    if (!value) return value.failure();
    values[i] = *value;
  }
  auto db = open_index_database(cache_);
  if (!db) return db.failure();
  return write_resetting(*db, cache_schema::kIndex, [&]() -> Result<void> {
    if (auto created = db->exec(std::string(cache_schema::kCreateAnalysis)); !created) return created;
    auto store = db->prepare(kStoreAnalysis);
    if (!store) return store.failure();
    if (auto b = store->bind(1, rel); !b) return b;
    if (auto b = store->bind(2, revision); !b) return b;
    for (int i = 0; i < 3; ++i) {
      // SQL parameters count from 1: words, characters and lines take 3, 4 and 5, after the path
      // and revision and before the headings text.
      if (auto b = store->bind(3 + i, values[i]); !b) return b;
    }
    if (auto b = store->bind(6, *headings); !b) return b;
    return store->run();
  });
}

}  // namespace velloma::outline_store
