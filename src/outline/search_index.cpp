#include "outline/search_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "outline/search.hpp"

namespace velloma::search {

namespace {

constexpr std::string_view kForget[] = {
    "DELETE FROM gram WHERE rowid IN(SELECT id FROM blocks WHERE path=?)",
    "DELETE FROM term WHERE id IN(SELECT id FROM blocks WHERE path=?)",
    "DELETE FROM blocks WHERE path=?",
};
constexpr std::string_view kInsertBlock = "INSERT INTO blocks(path,at,body) VALUES(?,?,?)";
constexpr std::string_view kInsertGram = "INSERT INTO gram(rowid,body) VALUES(?,?)";
constexpr std::string_view kInsertTerm = "INSERT INTO term VALUES(?,?)";
constexpr std::string_view kInsertIndexed = "INSERT OR REPLACE INTO indexed VALUES(?,?,?)";

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The scalar value of the valid UTF-8 character at `at`, and its length.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

// Every distinct Han character and pair of consecutive Han characters.
std::unordered_set<std::string_view> terms(std::string_view body) {
  std::unordered_set<std::string_view> keys;
  std::size_t previous = std::string_view::npos;  // start of the Han character before
  for (std::size_t at = 0; at < body.size();) {
    std::size_t length = 0;
    const char32_t c = decode(body, at, length);
    if (han(c)) {
      keys.insert(body.substr(at, length));
      if (previous != std::string_view::npos) keys.insert(body.substr(previous, at + length - previous));
      previous = at;
    } else {
      previous = std::string_view::npos;
    }
    at += length;
  }
  return keys;
}

std::uint64_t units(std::string_view bytes) {
  std::uint64_t n = 0;
  for (unsigned char b : bytes) n += !continuation(b) + (b >= 0xF0);
  return n;
}

}  // namespace

Cut cut(std::string_view text) {
  Cut out;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= kBlockBytes) {
      out.blocks.push_back({start, text.size()});
      break;
    }
    std::size_t limit = start + kBlockBytes;
    while (limit > start && continuation(static_cast<unsigned char>(text[limit]))) --limit;
    const std::size_t line_end = text.substr(start, limit - start).rfind('\n');
    std::size_t end = limit;
    if (line_end != std::string_view::npos) {
      end = start + line_end + 1;
    } else {
      out.longline = true;
    }
    out.blocks.push_back({start, end});
    start = end;
  }
  return out;
}

Result<std::string> stamp(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(files::error(errno));
  if (st.st_mtim.tv_sec < 0) return fail(std::string(files::kTimeBeforeEpoch));
  std::string nanoseconds = std::to_string(st.st_mtim.tv_nsec);
  if (st.st_mtim.tv_sec > 0) {
    nanoseconds = std::to_string(st.st_mtim.tv_sec) + std::string(9 - nanoseconds.size(), '0') + nanoseconds;
  }
  return std::to_string(st.st_size) + "-" + nanoseconds;
}

Result<bool> reindex(sqlite::Database& db, std::string_view rel, std::string_view text, std::string_view stamp) {
  for (auto sql : kForget) {
    auto forget = db.prepare(sql);
    if (!forget) return forget.failure();
    if (auto b = forget->bind(1, rel); !b) return b.failure();
    if (auto ran = forget->run(); !ran) return ran.failure();
  }
  auto block = db.prepare(kInsertBlock);
  if (!block) return block.failure();
  auto gram = db.prepare(kInsertGram);
  if (!gram) return gram.failure();
  auto term = db.prepare(kInsertTerm);
  if (!term) return term.failure();

  const Cut blocks = cut(text);
  std::uint64_t at = 0;
  // The term rows go in after the blocks, in key order: neighbouring rows
  // then land on pages just touched, where the blocks' order would scatter
  // them over the whole table.
  std::vector<std::pair<std::string_view, std::int64_t>> keys;
  for (const Block& b : blocks.blocks) {
    const std::string_view body = text.substr(b.from, b.to - b.from);
    if (auto r = block->bind(1, rel); !r) return r.failure();
    if (auto r = block->bind(2, static_cast<std::int64_t>(at)); !r) return r.failure();
    if (auto r = block->bind(3, body); !r) return r.failure();
    if (auto r = block->run(); !r) return r.failure();
    const std::int64_t id = sqlite3_last_insert_rowid(db.handle());
    if (auto r = gram->bind(1, id); !r) return r.failure();
    if (auto r = gram->bind(2, body); !r) return r.failure();
    if (auto r = gram->run(); !r) return r.failure();
    for (std::string_view key : terms(body)) keys.emplace_back(key, id);
    at += units(body);
  }
  std::sort(keys.begin(), keys.end());
  for (const auto& [key, id] : keys) {
    if (auto r = term->bind(1, key); !r) return r.failure();
    if (auto r = term->bind(2, id); !r) return r.failure();
    if (auto r = term->run(); !r) return r.failure();
  }
  auto indexed = db.prepare(kInsertIndexed);
  if (!indexed) return indexed.failure();
  if (auto r = indexed->bind(1, rel); !r) return r.failure();
  if (auto r = indexed->bind(2, stamp); !r) return r.failure();
  if (auto r = indexed->bind(3, std::int64_t{blocks.longline}); !r) return r.failure();
  if (auto r = indexed->run(); !r) return r.failure();
  return blocks.longline;
}

}  // namespace velloma::search
