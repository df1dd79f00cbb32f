// Searching manuscripts by reading their files, inside `search`: what a
// lookup does for manuscripts whose index rows are missing or stale, so that
// it need not wait for them to be indexed. The occurrences are those the
// indexed road finds: counted block by block, with the blocks the index
// would hold, or in the whole text where the index would read it whole.
// Used by the lookup only.
//
// Threads: `scan` and `stamps` read the files on a few short-lived threads of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "outline/search.hpp"

namespace velloma::search {

// A stretch of a manuscript's normalised text that holds the query: a block,
// or the whole text.
struct Piece {
  std::uint64_t at = 0;  // UTF-16 offset of the stretch in the manuscript
  std::size_t from = 0;  // bytes from..to of `Scanned::text`
  std::size_t to = 0;
  std::uint64_t count = 0;  // occurrences of the query in it
};

// One manuscript read for a lookup: its text, kept only while some piece
// holds the query, and the pieces in text order.
struct Scanned {
  std::string text;
  std::vector<Piece> pieces;
};

// How a lookup reads text: the query, its length in characters, and whether
// it holds a line feed.
struct Reading {
  std::string_view query;
  std::size_t characters = 0;
  bool line_feed = false;

  // Whether a manuscript is searched in its whole text rather than block by
  // block: a query with a line feed, or of two or more characters in a
  // manuscript with a cut line, may span two blocks.
  bool whole(bool longline) const { return line_feed || (characters >= 2 && longline); }
};

// The pieces of one normalised text.
Scanned scan_text(std::string text, const Reading& reading);

// Reads each file and finds its pieces. The answer holds, for each file in
// order, its pieces or the failure of reading it.
std::vector<Result<Scanned>> scan(const std::vector<const Manuscript*>& manuscripts, const Reading& reading);

// The stamp of each manuscript's file that the caller did not give, or the
// failure of taking it, in order, taken side by side; empty where the
// caller gave one.
std::vector<Result<std::string>> stamps(const std::vector<Manuscript>& manuscripts);

}  // namespace velloma::search
