// libFuzzer target for the outline scan and the chapter outline. The input is
// any bytes, made valid UTF-8 (each bad sequence becomes U+FFFD) and then
// normalised as a manuscript is before its scan (leading U+FEFF gone, CR LF
// and lone CR made LF). The scan is only ever handed such text: the file
// reader refuses bytes that are not UTF-8. Repairing rather than skipping
// keeps the fuzzer's byte mutations of Chinese text in play.
//
// What must hold for every input: the summary is the one the rules give when
// read naively, as below: the words are the matches of the word pattern,
// found one after the other by ICU's own regex engine over the whole text;
// the units are the UTF-16 length; the title, the fences and the headings
// come line by line, the heading and chapter patterns tried by hand on every
// line outside a fence (no shortcut decides which lines to try). The core's
// headings have level 1 or 2 and ascending offsets on line starts. The
// summary's stored form reads back as the same summary. The chapter outline
// of the whole text, and of a range the input picks, is the naive one.
// No crash, no sanitizer report, no endless loop.
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "outline/outline.hpp"
#include "outline/search.hpp"
#include "promise.hpp"

namespace {

namespace outline = velloma::outline;
using velloma::outline_store::Heading;


std::u32string decode(std::string_view text) {
  std::u32string out;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

std::uint64_t units_of(std::u32string_view text) {
  std::uint64_t n = 0;
  for (char32_t c : text) n += c > 0xFFFF ? 2 : 1;
  return n;
}

bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u32string_view trim_front(std::u32string_view t) {
  while (!t.empty() && white(t.front())) t.remove_prefix(1);
  return t;
}
std::u32string_view trim_back(std::u32string_view t) {
  while (!t.empty() && white(t.back())) t.remove_suffix(1);
  return t;
}
std::u32string_view trim(std::u32string_view t) { return trim_back(trim_front(t)); }

// Lines as the rules cut them: each ends at a line feed, which it includes;
// an empty rest after the last one is no line. Bodies without the feed.
struct Line {
  std::u32string body;
  std::uint64_t from;
};

std::vector<Line> lines_of(std::u32string_view text) {
  std::vector<Line> out;
  std::uint64_t offset = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(U'\n', start);
    const std::size_t stop = end == std::u32string_view::npos ? text.size() : end + 1;
    if (end == std::u32string_view::npos) end = text.size();
    out.push_back({std::u32string(text.substr(start, end - start)), offset});
    offset += units_of(text.substr(start, stop - start));
    start = stop;
  }
  return out;
}

// HEADING, "^ {0,3}(#{1,2})(?:[ \t]+(.*)|$)", by hand: the level and group 2
// (none when the group takes no part).
struct HeadingMatch {
  std::uint8_t level;
  std::optional<std::u32string> text;
};

std::optional<HeadingMatch> match_heading(std::u32string_view l) {
  std::size_t s = 0;
  while (s < l.size() && l[s] == U' ') ++s;
  if (s > 3) return std::nullopt;
  std::size_t marks = 0;
  while (s + marks < l.size() && l[s + marks] == U'#') ++marks;
  if (marks < 1 || marks > 2) return std::nullopt;
  std::size_t at = s + marks;
  if (at == l.size()) return HeadingMatch{static_cast<std::uint8_t>(marks), std::nullopt};
  if (l[at] != U' ' && l[at] != U'\t') return std::nullopt;
  while (at < l.size() && (l[at] == U' ' || l[at] == U'\t')) ++at;
  return HeadingMatch{static_cast<std::uint8_t>(marks), std::u32string(l.substr(at))};
}

std::string heading_title(const std::optional<std::u32string>& group) {
  std::u32string_view t = trim_back(group ? std::u32string_view(*group) : std::u32string_view());
  std::size_t marks = 0;
  while (marks < t.size() && t[t.size() - 1 - marks] == U'#') ++marks;
  if (marks > 0 && (marks == t.size() || t[t.size() - 1 - marks] == U' ' || t[t.size() - 1 - marks] == U'\t')) {
    t.remove_suffix(marks);
  }
  t = trim(t);
  return t.empty() ? std::string(outline::kUntitledHeading) : encode(t);
}

bool lead_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

// PLAIN by hand: the kind character when the line is a chapter line.
std::optional<char32_t> match_chapter(std::u32string_view l) {
  static const std::u32string_view numerals = U"〇零两一二三四五六七八九十百千万0123456789０１２３４５６７８９";
  static const std::u32string_view kinds = U"卷部篇章节回";
  static const std::u32string_view separators = U" \t\u3000\u00B7\uFF1A:\u2014-";
  std::size_t i = 0;
  while (i < 3 && i < l.size() && lead_space(l[i])) ++i;
  if (i == l.size() || l[i] != U'第') return std::nullopt;
  ++i;
  const std::size_t digits = i;
  while (i < l.size() && numerals.find(l[i]) != std::u32string_view::npos) ++i;
  if (i == digits || i == l.size() || kinds.find(l[i]) == std::u32string_view::npos) return std::nullopt;
  const char32_t kind = l[i];
  const std::u32string_view rest = l.substr(i + 1);
  std::size_t spaces = 0;  // trailing run of [ \t\u3000]
  while (spaces < rest.size() && lead_space(rest[rest.size() - 1 - spaces])) ++spaces;
  if (spaces == rest.size()) return kind;  // the optional part left out
  if (separators.find(rest[0]) == std::u32string_view::npos) return std::nullopt;
  // ".{0,82}" takes whatever lies between the separator and the closing run.
  if (rest.size() - 1 - std::min(spaces, rest.size() - 1) <= 82) return kind;
  return std::nullopt;
}

const icu::RegexPattern& word_pattern() {
  static const icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* compiled = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\p{Han}|[\\p{Latin}\\p{N}]+"), 0, status);
    PROMISE(U_SUCCESS(status));
    return compiled;
  }();
  return *pattern;
}

std::uint64_t naive_words(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(word_pattern().matcher(input, status));
  PROMISE(U_SUCCESS(status));
  std::uint64_t words = 0;
  while (matcher->find(status)) ++words;
  PROMISE(U_SUCCESS(status));
  return words;
}

outline::Summary naive_scan(std::string_view text) {
  outline::Summary s;
  const std::u32string chars = decode(text);
  s.words = naive_words(text);
  s.units = units_of(chars);
  char32_t fence = 0;
  std::size_t fence_run = 0;
  std::uint64_t number = 0;
  for (const Line& line : lines_of(chars)) {
    ++number;
    const std::u32string_view l = line.body;
    std::size_t indent = 0;
    while (indent < l.size() && l[indent] == U' ') ++indent;
    const std::u32string_view rest = l.substr(indent);

    if (s.title.empty() && !trim(rest).empty()) {
      std::u32string_view t = trim(rest);
      while (!t.empty() && t.front() == U'#') t.remove_prefix(1);
      t = trim_front(t);
      s.title = encode(t.substr(0, outline::kTitleCharacters));
    }

    std::size_t run = 0;
    while (run < rest.size() && rest[run] == rest[0]) ++run;
    const bool fence_line = indent <= 3 && !rest.empty() && (rest[0] == U'`' || rest[0] == U'~') && run >= 3;
    if (fence != 0) {
      if (fence_line && rest[0] == fence && run >= fence_run && trim(rest.substr(run)).empty()) fence = 0;
      continue;
    }
    if (fence_line) {
      if (rest[0] == U'~' || rest.substr(run).find(U'`') == std::u32string_view::npos) {
        fence = rest[0];
        fence_run = run;
      }
      continue;
    }

    if (const auto heading = match_heading(l)) {
      s.headings.push_back({line.from, number, heading->level, heading_title(heading->text)});
    } else if (const auto kind = match_chapter(l)) {
      const bool volume = *kind == U'卷' || *kind == U'部' || *kind == U'篇';
      s.headings.push_back({line.from, number, static_cast<std::uint8_t>(volume ? 1 : 2), encode(trim(l))});
    }
  }
  return s;
}

std::vector<outline::Paragraph> naive_paragraphs(std::string_view text, std::uint64_t from, std::uint64_t to) {
  std::vector<outline::Paragraph> out;
  for (const Line& line : lines_of(decode(text))) {
    if (line.from >= to) break;
    const std::u32string_view t = trim(line.body);
    if (line.from < from || t.empty()) continue;
    std::string title = encode(t.substr(0, outline::kParagraphCharacters));
    if (t.size() > outline::kParagraphCharacters) title += outline::kEllipsis;
    out.push_back({line.from, std::move(title)});
  }
  return out;
}

std::uint64_t fnv(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string repaired = velloma::utf8::lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  PROMISE(velloma::utf8::valid(repaired));
  const std::string text = velloma::search::normalize(repaired);
  PROMISE(text.find('\r') == std::string::npos);

  const outline::Summary summary = outline::scan(text);
  std::set<std::uint64_t> starts;
  for (const Line& line : lines_of(decode(text))) starts.insert(line.from);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < summary.headings.size(); ++i) {
    const Heading& h = summary.headings[i];
    PROMISE(h.level == 1 || h.level == 2);
    PROMISE(starts.contains(h.from) && (i == 0 || h.from > previous));
    previous = h.from;
  }
  PROMISE(summary == naive_scan(text));

  auto stored = velloma::json::compact(outline::to_json(summary));
  PROMISE(stored.ok());
  auto read_back = outline::read_summary(*stored);
  PROMISE(read_back.ok() && *read_back == summary);

  PROMISE(outline::paragraphs(text, 0, summary.units + 1) == naive_paragraphs(text, 0, summary.units + 1));
  const std::uint64_t h = fnv(data, size);
  const std::uint64_t from = (h & 0xFFFFFFFF) % (summary.units + 2);
  const std::uint64_t to = (h >> 32) % (summary.units + 2);
  PROMISE(outline::paragraphs(text, from, to) == naive_paragraphs(text, from, to));
  return 0;
}
