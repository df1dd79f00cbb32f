// The book outline with its cache, and the two outline commands.
#include <optional>

#include "base/cache_database.hpp"
#include "base/files.hpp"
#include "base/sqlite.hpp"
#include "library/cache_schema.hpp"
#include "outline/outline.hpp"

namespace velloma::outline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCachedSummary = "SELECT summary FROM book_outline_v12 WHERE rel=? AND revision=?";
constexpr std::string_view kStoreSummary = "INSERT OR REPLACE INTO book_outline_v12 VALUES(?,?,?)";

Seam* g_seam = nullptr;

// The cache, when it can be had: every failure of it only costs the
// computation, and a file found damaged is emptied for the summaries to go
// in again.
std::optional<sqlite::Database> open_cache(const fs::path& cache) {
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return std::nullopt;
  auto db = outline_store::open_index_database(cache);
  if (!db) return std::nullopt;
  return std::move(*db);
}

Result<std::optional<Summary>> cached(sqlite::Statement& select, std::string_view rel, std::string_view revision) {
  if (auto b = select.bind(1, rel); !b) return b.failure();
  if (auto b = select.bind(2, revision); !b) return b.failure();
  auto row = select.step();
  std::optional<Summary> out;
  if (row && *row) {
    auto summary = read_summary(select.column_view(0));
    if (summary) out = std::move(*summary);
  }
  select.reset();
  if (!row) return row.failure();
  return out;
}

// The new summaries in one transaction: one flush for the whole outline
// instead of one per manuscript. The table is made again in case another
// connection emptied the file meanwhile. A writer from the start: a
// transaction that has read may not wait for the lock of a writer.
Result<void> store_summaries(sqlite::Database& db, const std::vector<OutlineFile>& files,
                             const std::vector<std::size_t>& computed) {
  auto transaction = sqlite::Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return transaction.failure();
  if (auto made = db.exec(std::string(kCreateCache)); !made) return made;
  auto insert = db.prepare(kStoreSummary);
  if (!insert) return insert.failure();
  for (std::size_t i : computed) {
    const OutlineFile& file = files[i];
    auto text = json::compact(to_json(file.summary));
    if (!text) continue;
    if (auto b = insert->bind(1, file.at.rel); !b) return b;
    if (auto b = insert->bind(2, file.revision); !b) return b;
    if (auto b = insert->bind(3, *text); !b) return b;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return transaction->commit();
}

void store(sqlite::Database& db, const std::vector<OutlineFile>& files, const std::vector<std::size_t>& computed) {
  if (computed.empty()) return;
  auto stored = store_summaries(db, files, computed);
  if (!stored && cache_database::reset_if_damaged(db, cache_schema::kIndex, stored.failure())) {
    (void)store_summaries(db, files, computed);
  }
}

}  // namespace

void set_seam(Seam* seam) { g_seam = seam; }

Result<std::vector<OutlineFile>> collect(const std::vector<search::Manuscript>& manuscripts, const fs::path& cache) {
  std::optional<sqlite::Database> db = open_cache(cache);
  std::optional<sqlite::Statement> select;
  if (db) {
    if (auto prepared = db->prepare(kCachedSummary)) select.emplace(std::move(*prepared));
  }
  std::vector<OutlineFile> out;
  out.reserve(manuscripts.size());
  std::vector<std::size_t> computed;
  for (const auto& m : manuscripts) {
    auto bytes = files::read(m.path);
    if (!bytes) return bytes.failure();
    std::string revision = files::digest(*bytes);
    std::optional<Summary> summary;
    if (select) {
      auto found = cached(*select, m.item.rel, revision);
      if (found) {
        summary = std::move(*found);
      } else {
        // The rest are computed; a damaged file is emptied, with the
        // statement gone first so that nothing holds it.
        select.reset();
        (void)cache_database::reset_if_damaged(*db, cache_schema::kIndex, found.failure());
      }
    }
    if (!summary) {
      // `files::read` has refused bytes that are not UTF-8.
      summary = scan(search::normalize(*bytes));
      if (g_seam && g_seam->scanned) g_seam->scanned(m.item);
      computed.push_back(out.size());
    }
    out.push_back({m.item, std::move(revision), std::move(*summary)});
  }
  if (db) store(*db, out, computed);
  return out;
}

Result<std::vector<OutlineFile>> book_outline(ipc::Reredi& state, Shell& shell, const library::Item& at) {
  auto documents = ipc::docs(state, shell, at);
  if (!documents) return documents.failure();
  auto cache = ipc::cache_folder(state, shell, at.root);
  if (!cache) return cache.failure();
  std::vector<search::Manuscript> manuscripts;
  manuscripts.reserve(documents->size());
  for (auto& d : *documents) manuscripts.push_back({std::move(d.item), std::move(d.path)});
  return collect(manuscripts, *cache);
}

Result<std::vector<Paragraph>> chapter_outline(ipc::Reredi& state, Shell& shell, const library::Item& at,
                                               std::string_view revision, std::uint64_t from, std::uint64_t to) {
  auto path = ipc::with_lib(state, shell, [&at](library::Library& library) { return library.resolve(at); });
  if (!path) return path.failure();
  auto bytes = files::read(*path);
  if (!bytes) return bytes.failure();
  if (files::digest(*bytes) != revision) return fail(std::string(files::kConflict));
  return paragraphs(search::normalize(*bytes), from, to);
}

}  // namespace velloma::outline
