// The scan of one text. The three patterns define it; the word count runs by
// hand over ICU's script and category lookups, which the tests hold equal to
// WORD, and the two line patterns run only on lines that could match them.
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <memory>

#include "outline/outline.hpp"
#include "outline/outline_text.hpp"

namespace velloma::outline {

namespace {

constexpr std::size_t kMaxIndent = 3;
constexpr std::size_t kMinFenceRun = 3;
constexpr std::string_view kChapterMark = "第";
constexpr std::string_view kIdeographicSpace = "\u3000";
constexpr std::string_view kVolumeKinds[] = {"卷", "部", "篇"};

// Compiled once, under the once-only guard of a function-local static, then
// shared read-only. The patterns are constants: compiling cannot fail.
const icu::RegexPattern& compiled(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  auto* pattern = icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))),
      UREGEX_UNIX_LINES, status);
  return *pattern;
}

const icu::RegexPattern& word_pattern() {
  static const icu::RegexPattern& pattern = compiled(scan_patterns::WORD);
  return pattern;
}
const icu::RegexPattern& heading_pattern() {
  static const icu::RegexPattern& pattern = compiled(scan_patterns::HEADING);
  return pattern;
}
const icu::RegexPattern& plain_pattern() {
  static const icu::RegexPattern& pattern = compiled(scan_patterns::PLAIN);
  return pattern;
}

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool latin_or_number(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  UErrorCode status = U_ZERO_ERROR;
  if (uscript_getScript(c, &status) == USCRIPT_LATIN) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool han_script(UChar32 c) {
  if (c < 0x80) return false;
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HAN;
}

std::size_t run_of(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == text[0]) ++n;
  return n;
}

// The rest after at most three of space, tab and U+3000, when it could start a
// chapter line.
bool may_be_chapter(std::string_view line) {
  for (std::size_t skipped = 0; skipped < kMaxIndent; ++skipped) {
    if (line.starts_with(' ') || line.starts_with('\t')) {
      line.remove_prefix(1);
    } else if (line.starts_with(kIdeographicSpace)) {
      line.remove_prefix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  return line.starts_with(kChapterMark);
}

// Group 2 of HEADING made a title: closing number signs go when they are the
// whole text or follow a space or tab.
std::string closed_title(std::string_view group) {
  std::string_view t = trim_back(group);
  std::size_t marks = 0;
  while (marks < t.size() && t[t.size() - 1 - marks] == '#') ++marks;
  if (marks > 0 && (marks == t.size() || t[t.size() - 1 - marks] == ' ' || t[t.size() - 1 - marks] == '\t')) {
    t.remove_suffix(marks);
  }
  t = trim(t);
  return t.empty() ? std::string(kUntitledHeading) : std::string(t);
}

std::string proposed_title(std::string_view rest) {
  std::string_view t = trim(rest);
  while (t.starts_with('#')) t.remove_prefix(1);
  t = trim_front(t);
  bool cut = false;
  return std::string(first_characters(t, kTitleCharacters, cut));
}

}  // namespace

std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_run = false;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // A run, once started, takes every Latin letter and number, Han numerals
    // such as U+3007 included; only outside a run is a Han character a word.
    const bool joins = c >= 0 && latin_or_number(c);
    if (in_run && joins) continue;
    in_run = false;
    if (c >= 0 && han_script(c)) {
      ++words;
    } else if (joins) {
      ++words;
      in_run = true;
    }
  }
  return words;
}

std::uint64_t count_words_by_pattern(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = utf16(text);
  std::unique_ptr<icu::RegexMatcher> matcher(word_pattern().matcher(input, status));
  std::uint64_t words = 0;
  while (matcher->find(status) && U_SUCCESS(status)) ++words;
  return words;
}

Summary scan(std::string_view text) {
  Summary summary;
  summary.words = count_words(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> heading(heading_pattern().matcher(status));
  std::unique_ptr<icu::RegexMatcher> plain(plain_pattern().matcher(status));
  char fence = 0;
  std::size_t fence_run = 0;
  std::uint64_t number = 0;
  each_line(text, [&](std::string_view line, std::uint64_t from) {
    ++number;
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    const std::string_view rest = line.substr(indent);
    if (summary.title.empty() && !trim(rest).empty()) summary.title = proposed_title(rest);

    const std::size_t run = rest.empty() ? 0 : run_of(rest);
    const bool fence_line = indent <= kMaxIndent && !rest.empty() && (rest[0] == '`' || rest[0] == '~') &&
                            run >= kMinFenceRun;
    if (fence != 0) {
      if (fence_line && rest[0] == fence && run >= fence_run && trim(rest.substr(run)).empty()) fence = 0;
      return true;
    }
    if (fence_line) {
      // A backtick in the info string makes the line no fence at all, as
      // CommonMark has it.
      if (rest[0] == '~' || rest.substr(run).find('`') == std::string_view::npos) {
        fence = rest[0];
        fence_run = run;
      }
      return true;
    }

    if (indent <= kMaxIndent && rest.starts_with('#')) {
      const icu::UnicodeString input = utf16(line);
      heading->reset(input);
      if (heading->lookingAt(status) && U_SUCCESS(status)) {
        const auto level = static_cast<std::uint8_t>(heading->end(1, status) - heading->start(1, status));
        const std::string group = heading->start(2, status) < 0 ? std::string() : utf8(heading->group(2, status));
        summary.headings.push_back({from, number, level, closed_title(group)});
        return true;
      }
    }
    if (may_be_chapter(line)) {
      const icu::UnicodeString input = utf16(line);
      plain->reset(input);
      if (plain->lookingAt(status) && U_SUCCESS(status)) {
        const std::string kind = utf8(plain->group(1, status));
        std::uint8_t level = 2;
        for (auto volume : kVolumeKinds) {
          if (kind == volume) level = 1;
        }
        summary.headings.push_back({from, number, level, std::string(trim(line))});
      }
    }
    return true;
  });
  summary.units = utf16_units(text);
  return summary;
}

}  // namespace velloma::outline
