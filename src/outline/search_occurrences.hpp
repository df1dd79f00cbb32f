// How many times and where a query occurs in a text, inside `search`: exact
// bytes, left to right, each search resuming after the previous occurrence.
//
// Threads: no state; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloma::search {

// The number of non-overlapping occurrences of a non-empty `query` in `text`.
std::uint64_t occurrences(std::string_view text, std::string_view query);

// The first place at or after `from` where a non-empty `query` starts in
// `text`, or npos.
std::size_t find_occurrence(std::string_view text, std::string_view query, std::size_t from = 0);

}  // namespace velloma::search
