#include "outline/search_scan.hpp"

#include <optional>

#include "base/files.hpp"
#include "base/in_parallel.hpp"
#include "outline/search_index.hpp"
#include "outline/search_occurrences.hpp"

namespace velloma::search {

namespace {

// Fewer files than this per reader are not worth a thread of their own.
constexpr std::size_t kFilesPerReader = 4;
// A stamp costs a system call: fewer than this are not worth a thread.
constexpr std::size_t kStampsPerThread = 128;

Result<Scanned> scan_file(const Manuscript& manuscript, const Reading& reading) {
  auto text = normalized_file(manuscript.path);
  if (!text) return text.failure();
  return scan_text(std::move(*text), reading);
}

}  // namespace

Scanned scan_text(std::string text, const Reading& reading) {
  Scanned out;
  // Most texts of a rare query hold none of it: one search tells.
  if (find_occurrence(text, reading.query) == std::string_view::npos) return out;
  const Cut blocks = cut(text);
  if (reading.whole(blocks.longline)) {
    out.pieces.push_back({0, 0, text.size(), occurrences(text, reading.query)});
  } else {
    // Offsets are counted only up to the blocks that hold the query.
    std::uint64_t at = 0;
    std::size_t counted_to = 0;
    for (const Block& b : blocks.blocks) {
      const std::uint64_t n = occurrences(std::string_view(text).substr(b.from, b.to - b.from), reading.query);
      if (n == 0) continue;
      at += utf16_units(std::string_view(text).substr(counted_to, b.from - counted_to));
      counted_to = b.from;
      out.pieces.push_back({at, b.from, b.to, n});
    }
  }
  out.text = std::move(text);
  return out;
}

std::vector<Result<Scanned>> scan(const std::vector<const Manuscript*>& manuscripts, const Reading& reading) {
  std::vector<std::optional<Result<Scanned>>> found(manuscripts.size());
  in_parallel(manuscripts.size(), kFilesPerReader,
              [&](std::size_t i) { found[i] = scan_file(*manuscripts[i], reading); });
  std::vector<Result<Scanned>> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(*f));
  return out;
}

std::vector<Result<std::string>> stamps(const std::vector<Manuscript>& manuscripts) {
  std::vector<Result<std::string>> out(manuscripts.size(), std::string());
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < manuscripts.size(); ++i) {
    if (manuscripts[i].stamp.empty()) missing.push_back(i);
  }
  in_parallel(missing.size(), kStampsPerThread, [&](std::size_t k) { out[missing[k]] = stamp(manuscripts[missing[k]].path); });
  return out;
}

}  // namespace velloma::search
