#include "outline/search_occurrences.hpp"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velloma::search {

namespace {

// Queries of at most this many bytes are looked at for a border, which
// costs the square of the length.
constexpr std::size_t kShortQuery = 16;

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
  for (std::size_t at = find_occurrence(text, query); at != std::string_view::npos;
       at = find_occurrence(text, query, at + query.size())) {
    ++n;
  }
  return n;
}

// The places where a one-byte query stands. A short query is common in a
// book, where a search call per occurrence costs far more than comparing
// at every byte; the loop below, with its small per-run counter, is one the
// compiler turns into vector compares.
std::uint64_t bytes_equal(std::string_view text, unsigned char q) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  constexpr std::size_t kRun = 255;  // what a byte counter can hold
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i + kRun <= text.size(); i += kRun) {
    unsigned char run = 0;
    for (std::size_t j = i; j < i + kRun; ++j) run += p[j] == q;
    n += run;
  }
  for (; i < text.size(); ++i) n += p[i] == q;
  return n;
}

// The places where a query of two or more bytes starts.
std::uint64_t starts(std::string_view text, std::string_view query) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t m = query.size();
  std::uint64_t n = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time whose first, second and last bytes are the
  // query's; in Chinese text, where lead bytes recur every few bytes, the
  // three together leave few places whose middle bytes need comparing.
  const __m128i first = _mm_set1_epi8(static_cast<char>(query[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(query[1]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(query[m - 1]));
  for (; i + m + 15 <= text.size(); i += 16) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), first);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), second);
    const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1)), last);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), c)));
    if (m <= 3) {
      n += static_cast<unsigned>(__builtin_popcount(mask));
      continue;
    }
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      n += ::memcmp(p + at + 2, query.data() + 2, m - 3) == 0;
    }
  }
#endif
  for (; i + m <= text.size(); ++i) n += ::memcmp(p + i, query.data(), m) == 0;
  return n;
}

}  // namespace

std::size_t find_occurrence(std::string_view text, std::string_view query, std::size_t from) {
  const std::size_t m = query.size();
  if (m == 0 || from > text.size() || text.size() - from < m) return std::string_view::npos;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (m == 1) {
    const void* found = ::memchr(p + from, query[0], text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p) : std::string_view::npos;
  }
#if defined(__SSE2__)
  // Places whose first and last bytes are the query's, sixteen at a time,
  // then the bytes between compared. In Chinese text the lead byte of a
  // character recurs every few bytes, which makes a search for the first
  // byte alone (as libc's memmem starts) stop nearly everywhere; together
  // with the last byte few places are left to compare.
  const __m128i first = _mm_set1_epi8(static_cast<char>(query[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(query[m - 1]));
  std::size_t i = from;
  for (; i + 15 + m <= text.size(); i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (::memcmp(p + at + 1, query.data() + 1, m - 2) == 0) return at;
    }
  }
  for (; i + m <= text.size(); ++i) {
    if (p[i] == static_cast<unsigned char>(query[0]) && ::memcmp(p + i + 1, query.data() + 1, m - 1) == 0) return i;
  }
  return std::string_view::npos;
#else
  const void* found = ::memmem(p + from, text.size() - from, query.data(), m);
  return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p) : std::string_view::npos;
#endif
}

std::uint64_t occurrences(std::string_view text, std::string_view query) {
  if (query.empty() || text.size() < query.size()) return 0;
  if (query.size() == 1) return bytes_equal(text, static_cast<unsigned char>(query[0]));
  // Without a border, occurrences never overlap: each start is one.
  if (query.size() > kShortQuery || has_border(query)) return greedy(text, query);
  return starts(text, query);
}

}  // namespace velloma::search
