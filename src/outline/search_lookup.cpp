// The lookup. Changed manuscripts are indexed several to a transaction. Then
// the candidate blocks of every searched manuscript are found at once
// (per-manuscript queries would each read the whole trigram doclist again),
// inside one read transaction, so that the bodies fetched again for the
// page's hits are the ones counted. The reply is that of searching
// manuscript after manuscript: within a manuscript without a cut line, no
// occurrence of a query without a line feed spans two blocks.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/files.hpp"
#include "library/outline_store.hpp"
#include "outline/search.hpp"
#include "outline/search_candidates.hpp"
#include "outline/search_index.hpp"

namespace velloma::search {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kLookupBusyWait{3000};
constexpr std::string_view kIndexedRows = "SELECT path,stamp,longline FROM indexed";
constexpr std::string_view kBody = "SELECT body FROM blocks WHERE id=?";
// Indexing touches pages all over the term table; a page cache that holds
// them saves reading and writing each again for every manuscript. SQLite
// takes the memory only as pages are used, and the read phase goes back to
// the default.
constexpr std::string_view kIndexingCache = "PRAGMA cache_size=-262144";
constexpr std::string_view kCacheSize = "PRAGMA cache_size";
constexpr std::string_view kSetCacheSize = "PRAGMA cache_size=";

struct Indexed {
  std::string stamp;
  bool longline = false;
};

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

Result<std::unordered_map<std::string, Indexed>> indexed_rows(sqlite::Database& db) {
  auto rows = db.prepare(kIndexedRows);
  if (!rows) return rows.failure();
  std::unordered_map<std::string, Indexed> out;
  for (;;) {
    auto row = rows->step();
    if (!row) return row.failure();
    if (!*row) break;
    out[rows->column_text(0)] = Indexed{rows->column_text(1), rows->column_int(2) != 0};
  }
  return out;
}

Result<std::string> normalized_file(const fs::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return bytes.failure();
  return normalize(*bytes);
}

Result<std::string> cache_size(sqlite::Database& db) {
  auto size = db.prepare(kCacheSize);
  if (!size) return size.failure();
  auto row = size->step();
  if (!row) return row.failure();
  return *row ? size->column_text(0) : std::string();
}

// Indexes every listed manuscript whose stamp is not the one in `known`,
// several to a transaction, and notes the new stamps there.
Result<void> bring_up_to_date(sqlite::Database& db, const std::vector<Manuscript>& manuscripts,
                              std::unordered_map<std::string, Indexed>& known) {
  std::optional<sqlite::Transaction> batch;
  auto batch_began = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration last_commit{};
  std::string usual_cache;
  for (const auto& m : manuscripts) {
    auto now = stamp(m.path);
    if (!now) return now.failure();
    auto it = known.find(m.item.rel);
    if (it != known.end() && it->second.stamp == *now) continue;
    auto text = normalized_file(m.path);
    if (!text) return text.failure();
    if (usual_cache.empty()) {
      auto usual = cache_size(db);
      if (!usual) return usual.failure();
      usual_cache = std::move(*usual);
      if (auto grown = db.exec(std::string(kIndexingCache)); !grown) return grown;
    }
    if (!batch) {
      auto began = sqlite::Transaction::begin(db);
      if (!began) return began.failure();
      batch.emplace(std::move(*began));
      batch_began = std::chrono::steady_clock::now();
    }
    // A failure rolls the open batch back: its manuscripts keep their old
    // rows and are indexed again by the next lookup.
    auto longline = reindex(db, m.item.rel, *text, *now);
    if (!longline) return longline.failure();
    known[m.item.rel] = Indexed{*now, *longline};
    // The last commit's length stands for the next one's, which grows with
    // the table rather than with the batch.
    if (std::chrono::steady_clock::now() - batch_began + last_commit >= kBatchTime) {
      const auto committing = std::chrono::steady_clock::now();
      if (auto done = batch->commit(); !done) return done;
      last_commit = std::chrono::steady_clock::now() - committing;
      batch.reset();
    }
  }
  if (batch) {
    if (auto done = batch->commit(); !done) return done;
  }
  if (!usual_cache.empty()) return db.exec(std::string(kSetCacheSize) + usual_cache);
  return {};
}

}  // namespace

Result<void> lookup_page(const fs::path& cache, const std::vector<Manuscript>& manuscripts, std::string_view query,
                         std::uint64_t offset, Matches& matches) {
  const std::size_t length = characters(query);
  if (length == 0 || length > kMaxQueryCharacters) return fail(std::string(kQueryLength));
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(files::error(ec));
  const fs::path file = cache / outline_store::kIndexDatabase;
  auto db = sqlite::Database::open(file, kLookupBusyWait);
  if (!db) return db.failure();
  if (auto made = db->exec(std::string(kCreateIndex)); !made) return made;

  auto known = indexed_rows(*db);
  if (!known) return known.failure();
  if (auto current = bring_up_to_date(*db, manuscripts, *known); !current) return current;

  const bool line_feed = query.find('\n') != std::string_view::npos;
  std::vector<bool> whole(manuscripts.size());
  std::unordered_map<std::string_view, std::vector<std::size_t>> searched;  // path to its places in the list
  for (std::size_t i = 0; i < manuscripts.size(); ++i) {
    whole[i] = line_feed || (length >= 2 && known->at(manuscripts[i].item.rel).longline);
    if (!whole[i]) searched[manuscripts[i].item.rel].push_back(i);
  }

  auto reading = sqlite::Transaction::begin(*db);
  if (!reading) return reading.failure();
  std::vector<std::vector<Candidate>> blocks(manuscripts.size());
  if (!searched.empty()) {
    const Search search{query, strategy(query, length), &searched, searched.size() < known->size(),
                        manuscripts.size()};
    auto found = candidates(*db, file, search);
    if (!found) return found.failure();
    blocks = std::move(*found);
  }

  auto body = db->prepare(kBody);
  if (!body) return body.failure();
  for (std::size_t i = 0; i < manuscripts.size(); ++i) {
    const auto& item = manuscripts[i].item;
    if (whole[i]) {
      auto text = normalized_file(manuscripts[i].path);
      if (!text) return text.failure();
      count(*text, query, 0, item, offset, matches);
      continue;
    }
    std::sort(blocks[i].begin(), blocks[i].end(), [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
    for (const Candidate& c : blocks[i]) {
      // Blocks wholly before the page, or after it is full, are only counted.
      if (matches.hits.size() >= kPageHits || matches.total + c.count <= offset) {
        matches.total += c.count;
        continue;
      }
      if (auto b = body->bind(1, c.id); !b) return b;
      auto row = body->step();
      if (!row) return row.failure();
      count(*row ? body->column_view(0) : std::string_view(), query, c.at, item, offset, matches);
      body->reset();
    }
  }
  return reading->commit();
}

}  // namespace velloma::search
