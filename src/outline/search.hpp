// Library-wide search, and the text normalisation every module applies before
// it exchanges UTF-16 offsets with the page.
//
// Promised: a lookup counts every occurrence of the query in the searched
// manuscripts, as an exact, case-sensitive substring without overlaps, in
// manuscript order, then position; "total" is complete whatever the page, and
// at most one page of 150 hits is kept. Offsets are UTF-16 code units of the
// normalised text. The root's index in "index.sqlite" serves the manuscripts
// whose size and modification time are those it indexed; the others are read
// from their files, and their indexing is either done first or handed to the
// root's background indexer (`Indexers`), with the same reply either way. No
// text of the page or of a manuscript ever becomes SQL or FTS5 syntax.
//
// The index is a cache: a lookup never fails for it. When the cache folder
// cannot be made or written, or the index is busy, damaged or not one the
// program made, every manuscript is read from its file, as on a library
// never searched, and a damaged or foreign index is emptied in place to be
// built again behind the reply; the next lookup tries the index again. Only
// the manuscripts' own files and the listing can fail a lookup.
//
// Not promised: an index row of a manuscript that was renamed or deleted is
// never removed; it is only never looked at again.
//
// Threads: no state of its own; any number of lookups may run at once, each
// on its own connection, SQLite's file locks ordering their writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "library/library.hpp"
#include "base/result.hpp"

namespace velloma::search {

inline constexpr std::string_view kQueryLength = "QUERY_LENGTH";
inline constexpr std::size_t kMaxQueryCharacters = 512;
inline constexpr std::size_t kPageHits = 150;
inline constexpr std::size_t kBlockBytes = 8192;
// Characters of context an excerpt shows before and after its occurrence.
inline constexpr std::size_t kExcerptBefore = 13;
inline constexpr std::size_t kExcerptAfter = 22;

// The text as the page sees it: every leading U+FEFF removed, each CR LF
// turned into LF and each remaining CR into LF.
std::string normalize(std::string_view text);

// Whether a character is one the index keeps unigrams and bigrams of:
// U+3400–U+4DBF, U+4E00–U+9FFF, U+F900–U+FAFF, U+20000–U+323AF.
bool han(char32_t c);

struct Hit {
  library::Item item;
  std::uint64_t at = 0;  // UTF-16 offset of the occurrence in the manuscript
  std::string excerpt;

  bool operator==(const Hit&) const = default;
};

struct Matches {
  std::uint64_t total = 0;
  std::vector<Hit> hits;

  bool operator==(const Matches&) const = default;
};

json::Json to_json(const Hit& hit);
json::Json to_json(const Matches& matches);

// A manuscript to search: its address and its file, and the file's stamp
// when the caller has just taken it (`stamp_of`); empty, the lookup takes it.
struct Manuscript {
  library::Item item;
  std::filesystem::path path;
  std::string stamp = {};
};

// The stamp of a file of `size` bytes last modified `modified_ns` after
// 1970-01-01 UTC, as the index keeps it; empty for a time it cannot be.
std::string stamp_of(std::uint64_t size, std::int64_t modified_ns);

// Counts the occurrences of `query` in `text`, which starts at UTF-16 offset
// `start` of the manuscript `item`, recording those that fall on the page
// beginning at occurrence `offset` of the whole lookup.
void count(std::string_view text, std::string_view query, std::uint64_t start, const library::Item& item,
           std::uint64_t offset, Matches& matches);

class Indexers;

// Searches the manuscripts in the order given, indexing those that changed
// first, and fills `matches`. On a failure `matches` is to be discarded.
Result<void> lookup_page(const std::filesystem::path& cache, const std::vector<Manuscript>& manuscripts,
                         std::string_view query, std::uint64_t offset, Matches& matches);

// The same lookup, answered at once: manuscripts that changed are read from
// their files and handed to the root's indexer in `indexers`.
Result<void> lookup_page(const std::filesystem::path& cache, const std::vector<Manuscript>& manuscripts,
                         std::string_view query, std::uint64_t offset, Matches& matches, Indexers& indexers);

// Manuscripts that are listed while the index is read: `list` runs once, on
// a thread of its own, and `may_list` tells whether the list can hold a
// path, so that the index is read for those paths only. `list` calls the
// function it is given once it holds what it may have to wait for (the
// library's lock): the read of the index begins only then, or once the
// list is made, since while it is open no writer of the index can commit.
struct Listing {
  std::function<Result<std::vector<Manuscript>>(const std::function<void()>& held)> list;
  std::function<bool(std::string_view rel)> may_list;
};

// The lookup above over the manuscripts `listing` lists; a failure to list
// them is the lookup's.
Result<void> lookup_page(const std::filesystem::path& cache, Listing listing, std::string_view query,
                         std::uint64_t offset, Matches& matches, Indexers& indexers);

}  // namespace velloma::search
