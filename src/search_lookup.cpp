// The lookup. Changed manuscripts are indexed a few to a transaction. Then
// one query finds the candidate blocks of every searched manuscript at once
// (per-manuscript queries would each read the whole trigram doclist again),
// inside one read transaction, so that the bodies fetched again for the
// page's hits are the ones counted. The reply is that of searching
// manuscript after manuscript: within a manuscript without a cut line, no
// occurrence of a query without a line feed spans two blocks.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "files.hpp"
#include "json.hpp"
#include "outline_store.hpp"
#include "search.hpp"
#include "search_index.hpp"
#include "utf8.hpp"

namespace velloma::search {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kLookupBusyWait{3000};
constexpr std::string_view kIndexedRows = "SELECT path,stamp,longline FROM indexed";
constexpr std::string_view kBody = "SELECT body FROM blocks WHERE id=?";
// The candidates of each strategy; "?2", when present, is a JSON array of the
// searched paths, for a root that holds more than those.
constexpr std::string_view kPhraseCandidates =
    "SELECT blocks.id,blocks.path,blocks.at,blocks.body FROM gram JOIN blocks ON blocks.id=gram.rowid "
    "WHERE gram MATCH ?1";
constexpr std::string_view kTermCandidates =
    "SELECT blocks.id,blocks.path,blocks.at,blocks.body FROM term JOIN blocks USING(id) WHERE key=?1";
constexpr std::string_view kAllCandidates = "SELECT id,path,at,body FROM blocks WHERE 1";
constexpr std::string_view kOnlySearched = " AND blocks.path IN(SELECT value FROM json_each(?2))";

struct Indexed {
  std::string stamp;
  bool longline = false;
};

// A block holding occurrences: where it starts, its row, how many.
struct Candidate {
  std::uint64_t at = 0;
  std::int64_t id = 0;
  std::uint64_t count = 0;
};

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

bool all_han(std::string_view text) {
  for (char32_t c : utf8::to_utf32(text)) {
    if (!han(c)) return false;
  }
  return true;
}

std::uint64_t occurrences(std::string_view text, std::string_view query) {
  std::uint64_t n = 0;
  for (std::size_t from = 0; from + query.size() <= text.size();) {
    const void* found = ::memmem(text.data() + from, text.size() - from, query.data(), query.size());
    if (found == nullptr) break;
    ++n;
    from = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + query.size();
  }
  return n;
}

// The query as one FTS5 phrase: nothing in it can be read as syntax.
std::string phrase(std::string_view query) {
  std::string out = "\"";
  for (char c : query) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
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

}  // namespace

Result<void> lookup_page(const fs::path& cache, const std::vector<Manuscript>& manuscripts, std::string_view query,
                         std::uint64_t offset, Matches& matches) {
  const std::size_t length = characters(query);
  if (length == 0 || length > kMaxQueryCharacters) return fail(std::string(kQueryLength));
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(files::error(ec));
  auto db = sqlite::Database::open(cache / outline_store::kIndexDatabase, kLookupBusyWait);
  if (!db) return db.failure();
  if (auto made = db->exec(std::string(kCreateIndex)); !made) return made;

  auto known = indexed_rows(*db);
  if (!known) return known.failure();
  std::optional<sqlite::Transaction> batch;
  std::size_t batched = 0;
  auto batch_began = std::chrono::steady_clock::now();
  for (const auto& m : manuscripts) {
    auto now = stamp(m.path);
    if (!now) return now.failure();
    auto it = known->find(m.item.rel);
    if (it != known->end() && it->second.stamp == *now) continue;
    auto text = normalized_file(m.path);
    if (!text) return text.failure();
    if (!batch) {
      auto began = sqlite::Transaction::begin(*db);
      if (!began) return began.failure();
      batch.emplace(std::move(*began));
      batched = 0;
      batch_began = std::chrono::steady_clock::now();
    }
    // A failure rolls the open batch back: its manuscripts keep their old
    // rows and are indexed again by the next lookup.
    auto longline = reindex(*db, m.item.rel, *text, *now);
    if (!longline) return longline.failure();
    (*known)[m.item.rel] = Indexed{*now, *longline};
    if (++batched >= kBatchManuscripts || std::chrono::steady_clock::now() - batch_began >= kBatchTime) {
      if (auto done = batch->commit(); !done) return done;
      batch.reset();
    }
  }
  if (batch) {
    if (auto done = batch->commit(); !done) return done;
    batch.reset();
  }

  const bool line_feed = query.find('\n') != std::string_view::npos;
  std::vector<bool> whole(manuscripts.size());
  std::unordered_map<std::string_view, std::vector<std::size_t>> searched;  // path to its places in the list
  for (std::size_t i = 0; i < manuscripts.size(); ++i) {
    whole[i] = line_feed || (length >= 2 && known->at(manuscripts[i].item.rel).longline);
    if (!whole[i]) searched[manuscripts[i].item.rel].push_back(i);
  }

  auto reading = sqlite::Transaction::begin(*db);
  if (!reading) return reading.failure();
  std::vector<std::vector<Candidate>> candidates(manuscripts.size());
  if (!searched.empty()) {
    // FTS5 reads its query up to the first NUL, so a phrase holding one
    // would lose its end: such a query scans the blocks instead.
    const bool by_phrase = length > 2 && query.find('\0') == std::string_view::npos;
    std::string sql(by_phrase ? kPhraseCandidates : length <= 2 && all_han(query) ? kTermCandidates : kAllCandidates);
    const bool narrowed = searched.size() < known->size();
    if (narrowed) sql += kOnlySearched;
    auto rows = db->prepare(sql);
    if (!rows) return rows.failure();
    if (by_phrase) {
      if (auto b = rows->bind(1, phrase(query)); !b) return b;
    } else if (sql.starts_with(kTermCandidates)) {
      if (auto b = rows->bind(1, query); !b) return b;
    }
    if (narrowed) {
      json::Json paths = json::Json::array();
      for (const auto& [path, places] : searched) paths.push_back(path);
      auto text = json::compact(paths);
      if (!text) return text.failure();
      if (auto b = rows->bind(2, *text); !b) return b;
    }
    for (;;) {
      auto row = rows->step();
      if (!row) return row.failure();
      if (!*row) break;
      auto places = searched.find(rows->column_view(1));
      if (places == searched.end()) continue;
      const std::uint64_t n = occurrences(rows->column_view(3), query);
      if (n == 0) continue;
      for (std::size_t i : places->second) {
        candidates[i].push_back({static_cast<std::uint64_t>(rows->column_int(2)), rows->column_int(0), n});
      }
    }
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
    auto& blocks = candidates[i];
    std::sort(blocks.begin(), blocks.end(), [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
    for (const Candidate& c : blocks) {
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
