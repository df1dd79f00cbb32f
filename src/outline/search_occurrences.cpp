#include "outline/search_occurrences.hpp"

#include <string.h>

#include <cstddef>

namespace velloma::search {

namespace {

// Whether some proper prefix of the query is also its suffix. Without one,
// two occurrences can never overlap, so the places where the query starts
// are exactly the occurrences a left-to-right search finds.
bool has_border(std::string_view query) {
  for (std::size_t n = 1; n < query.size(); ++n) {
    if (query.substr(0, n) == query.substr(query.size() - n)) return true;
  }
  return false;
}

std::uint64_t greedy(std::string_view text, std::string_view query) {
  std::uint64_t n = 0;
  for (std::size_t from = 0; from + query.size() <= text.size();) {
    const void* found = ::memmem(text.data() + from, text.size() - from, query.data(), query.size());
    if (found == nullptr) break;
    ++n;
    from = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + query.size();
  }
  return n;
}

// The places where a query of M bytes starts. A short query is common in
// a book ("的" occurs thousands of times a chapter), where a search call per
// occurrence costs far more than comparing at every byte; the loop below,
// with its small per-run counter, is one the compiler turns into vector
// compares.
template <std::size_t M>
std::uint64_t starts(std::string_view text, std::string_view query) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char q[M];
  ::memcpy(q, query.data(), M);
  const std::size_t end = text.size() - M + 1;
  constexpr std::size_t kRun = 255;  // what a byte counter can hold
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i + kRun <= end; i += kRun) {
    unsigned char run = 0;
    for (std::size_t j = i; j < i + kRun; ++j) {
      unsigned char all = 1;
      for (std::size_t k = 0; k < M; ++k) all &= p[j + k] == q[k];
      run += all;
    }
    n += run;
  }
  for (; i < end; ++i) {
    unsigned char all = 1;
    for (std::size_t k = 0; k < M; ++k) all &= p[i + k] == q[k];
    n += all;
  }
  return n;
}

}  // namespace

std::uint64_t occurrences(std::string_view text, std::string_view query) {
  if (query.empty() || text.size() < query.size()) return 0;
  if (query.size() > 8 || has_border(query)) return greedy(text, query);
  switch (query.size()) {
    case 1: return starts<1>(text, query);
    case 2: return starts<2>(text, query);
    case 3: return starts<3>(text, query);
    case 4: return starts<4>(text, query);
    case 5: return starts<5>(text, query);
    case 6: return starts<6>(text, query);
    case 7: return starts<7>(text, query);
    default: return starts<8>(text, query);
  }
}

}  // namespace velloma::search
