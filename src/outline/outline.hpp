// Counts and outlines: the book outline (every manuscript under an item with
// its revision, word count, UTF-16 length, title and level-1 and level-2
// headings) and the chapter outline (the non-blank lines of a range of one
// chapter).
//
// Promised: a book outline entry is always computed from the bytes whose
// revision it names; the cache in "index.sqlite" is keyed by relative path
// and that revision, so it can never answer for other content, and any
// failure of it only costs the computation. The library lock is taken only
// to find paths; reading, scanning and the cache run without it.
//
// Threads: the three patterns are compiled once, on first use, and then only
// read; everything else is per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/cache_schema.hpp"
#include "library/library.hpp"
#include "library/outline_store.hpp"
#include "base/result.hpp"
#include "outline/search.hpp"
#include "interface/shell.hpp"

namespace velloma::outline {

inline constexpr std::string_view kUntitledHeading = "无题标题";
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
inline constexpr std::size_t kTitleCharacters = 96;
inline constexpr std::size_t kParagraphCharacters = 42;
inline constexpr std::string_view kCreateCache = cache_schema::kCreateOutlineCache;

// The patterns the scan is defined by, applied to one line without its line
// break, only a line feed ending a line.
namespace scan_patterns {
inline constexpr std::string_view WORD = "\\p{Han}|[\\p{Latin}\\p{N}]+";
inline constexpr std::string_view HEADING = "^ {0,3}(#{1,2})(?:[ \\t]+(.*)|$)";
inline constexpr std::string_view PLAIN =
    "^[ \\t\u3000]{0,3}第[〇零两一二三四五六七八九十百千万0-9０-９]+([卷部篇章节回])"
    "(?:[ \\t\u3000\u00B7\uFF1A:\u2014-].{0,82})?[ \\t\u3000]*$";
}  // namespace scan_patterns

// The analysis of one manuscript.
struct Summary {
  std::uint64_t words = 0;
  std::uint64_t units = 0;  // UTF-16 length of the normalised text
  std::string title;
  std::vector<outline_store::Heading> headings;

  bool operator==(const Summary&) const = default;
};

struct OutlineFile {
  library::Item at;
  std::string revision;
  Summary summary;

  bool operator==(const OutlineFile&) const = default;
};

struct Paragraph {
  std::uint64_t from = 0;
  std::string title;

  bool operator==(const Paragraph&) const = default;
};

json::Json to_json(const Summary& summary);
json::Json to_json(const OutlineFile& file);
json::Json to_json(const Paragraph& paragraph);
// A stored summary: one object, keys in any order, unknown keys skipped, each
// of the four exactly once and of its type, nothing after it.
Result<Summary> read_summary(std::string_view text);

// The summary of one normalised text.
Summary scan(std::string_view text);

// The words of a text, as WORD counts them: each Han character, and each run
// of Latin letters and numbers. Counted by hand, without the pattern.
std::uint64_t count_words(std::string_view text);
// The same through the pattern itself; the definition the count is held to.
std::uint64_t count_words_by_pattern(std::string_view text);

// The non-blank lines of a normalised text that start in [from, to).
std::vector<Paragraph> paragraphs(std::string_view text, std::uint64_t from, std::uint64_t to);

// The outline entries of the manuscripts, in the order given, with the cache
// in the folder `cache`.
Result<std::vector<OutlineFile>> collect(const std::vector<search::Manuscript>& manuscripts,
                                         const std::filesystem::path& cache);

// The commands.
Result<std::vector<OutlineFile>> book_outline(ipc::Reredi& state, Shell& shell, const library::Item& at);
Result<std::vector<Paragraph>> chapter_outline(ipc::Reredi& state, Shell& shell, const library::Item& at,
                                               std::string_view revision, std::uint64_t from, std::uint64_t to);

// A seam for tests: told of every manuscript whose summary is computed
// rather than taken from the cache. Production code never sets it.
struct Seam {
  std::function<void(const library::Item&)> scanned;
};
void set_seam(Seam* seam);

}  // namespace velloma::outline
