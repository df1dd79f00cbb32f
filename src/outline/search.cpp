/*
 * Normalises text, finds a query's occurrences in it and turns the results into JSON. `count`
 * searches one stretch of text and adds to the caller's `Matches`, whose running total numbers the
 * occurrences across calls and so decides which fall on the page. Matches are found by byte
 * position, reported in UTF-16 units and shown in excerpts measured in whole characters.
 */
#include "outline/search.hpp"

#include <string.h>

namespace velloma::search {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-16 code units of valid UTF-8 bytes: one per character, two for those
// written with four bytes.
std::uint64_t units(std::string_view bytes) {
  std::uint64_t n = 0;
  for (unsigned char b : bytes) n += !continuation(b) + (b >= 0xF0);
  return n;
}

// Byte position `characters` characters before `at`, or 0.
std::size_t back(std::string_view text, std::size_t at, std::size_t characters) {
  while (at > 0 && characters > 0) {
    --at;
    while (at > 0 && continuation(static_cast<unsigned char>(text[at]))) --at;
    --characters;
  }
  return at;
}

// Byte position `characters` characters after `at`, or the end.
std::size_t forward(std::string_view text, std::size_t at, std::size_t characters) {
  while (at < text.size() && characters > 0) {
    ++at;
    while (at < text.size() && continuation(static_cast<unsigned char>(text[at]))) ++at;
    --characters;
  }
  return at;
}

std::string excerpt(std::string_view text, std::size_t from, std::size_t to) {
  const std::size_t start = back(text, from, kExcerptBefore);
  const std::size_t end = forward(text, to, kExcerptAfter);
  std::string out(text.substr(start, end - start));
  // No byte of a multi-byte character equals a line feed, so replacing byte by byte is sound.
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

std::string normalize(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const void* cr = ::memchr(text.data(), '\r', text.size());
    if (cr == nullptr) {
      out.append(text);
      return out;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    out.append(text.substr(0, at));
    out.push_back('\n');
    // The line feed of a CR LF pair goes with its CR, as one was just written: "a\r\n\rb" becomes
    // "a\n\nb".
    text.remove_prefix(at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1);
  }
}

bool han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x323AF);
}

json::Json to_json(const Hit& hit) {
  json::Json out = json::Json::object();
  out["item"] = library::to_json(hit.item);
  out["at"] = hit.at;
  out["excerpt"] = hit.excerpt;
  return out;
}

json::Json to_json(const Matches& matches) {
  json::Json out = json::Json::object();
  out["total"] = matches.total;
  json::Json hits = json::Json::array();
  for (const auto& hit : matches.hits) hits.push_back(to_json(hit));
  out["hits"] = std::move(hits);
  return out;
}

void count(std::string_view text, std::string_view query, std::uint64_t start, const library::Item& item,
           std::uint64_t offset, Matches& matches) {
  // An empty query would match without moving `from` on, and the loop would not end.
  if (query.empty()) return;
  // Units are counted only up to occurrences that become hits.
  std::size_t counted_to = 0;
  std::uint64_t at = start;
  std::size_t from = 0;
  while (from + query.size() <= text.size()) {
    const void* found = ::memmem(text.data() + from, text.size() - from, query.data(), query.size());
    if (found == nullptr) break;
    const auto position = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // Occurrences off the page still raise `total`. With `offset` 150, the 151st is found while
    // `total` is 150 and is the first kept.
    if (matches.total >= offset && matches.hits.size() < kPageHits) {
      // Adds only the stretch since the previous hit, so no text is measured twice for `at`.
      at += units(text.substr(counted_to, position - counted_to));
      counted_to = position;
      matches.hits.push_back(Hit{item, at, excerpt(text, position, position + query.size())});
    }
    ++matches.total;
    // Resuming after the whole match prevents overlaps: "aa" in "aaaa" counts twice, at 0 and 2.
    from = position + query.size();
  }
}

}  // namespace velloma::search
