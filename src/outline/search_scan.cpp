#include "outline/search_scan.hpp"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "outline/search_index.hpp"
#include "outline/search_occurrences.hpp"

namespace velloma::search {

namespace {

constexpr unsigned kMostReaders = 8;
// Fewer files than this per reader are not worth a thread of their own.
constexpr std::size_t kFilesPerReader = 4;

Result<Scanned> scan_file(const Manuscript& manuscript, const Reading& reading) {
  auto text = normalized_file(manuscript.path);
  if (!text) return text.failure();
  return scan_text(std::move(*text), reading);
}

}  // namespace

Scanned scan_text(std::string text, const Reading& reading) {
  Scanned out;
  // Most texts of a rare query hold none of it: one search tells.
  if (::memmem(text.data(), text.size(), reading.query.data(), reading.query.size()) == nullptr) return out;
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
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < manuscripts.size(); i = next++) found[i] = scan_file(*manuscripts[i], reading);
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto helpers = static_cast<unsigned>(
      std::min<std::size_t>(manuscripts.size() / kFilesPerReader, std::min(cores, kMostReaders)));
  {
    std::vector<std::jthread> threads;
    for (unsigned h = 1; h < helpers; ++h) {
      // Without a thread to spare, this one reads more.
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }
  std::vector<Result<Scanned>> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(*f));
  return out;
}

}  // namespace velloma::search
