/*
 * Sorts the lines of a text into kinds and finds the emphasis inside one line. `Blocks::read`
 * settles code first, then asks `heading`, then tests for a thematic break, and falls back to
 * plain text. The open fence is all it carries from line to line, so lines must come in order.
 * `spans` keeps nothing between calls: it pairs delimiter runs on a stack, sorts the paired marks
 * by position and cuts the text between them.
 */
#include "outline/manuscript_style.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <string>

namespace velloma::manuscript_style {

namespace {

constexpr std::size_t kMaxHeadingIndent = 3;
constexpr std::size_t kMaxVerbatimIndent = 3;
constexpr std::size_t kMaxHeadingLevel = 6;
constexpr std::size_t kMinFenceRun = 3;
constexpr std::size_t kMinRuleMarks = 3;
constexpr std::size_t kStrongMarks = 2;

std::size_t leading_spaces(std::string_view line) {
  const std::size_t at = line.find_first_not_of(' ');
  // A line of spaces only gives its whole length, which callers compare with `line.size()` to tell
  // that no other byte follows.
  return at == std::string_view::npos ? line.size() : at;
}

std::size_t run_of(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == text[at]) ++end;
  return end - at;
}

// Unicode White_Space, the property the rules mean by white space.
bool white(UChar32 c) { return u_isUWhiteSpace(c); }

bool only_white_space(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // Ill-formed UTF-8 comes back as a negative value and counts as not white.
    if (c < 0 || !white(c)) return false;
  }
  return true;
}

std::optional<UChar32> character_before(std::string_view text, std::size_t at) {
  if (at == 0) return std::nullopt;
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_PREV(text.data(), 0, i, c);
  return c;
}

std::optional<UChar32> character_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

bool ascii_alphanumeric(std::optional<UChar32> c) {
  return c && ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'));
}

bool rule_line(std::string_view rest) {
  // `rest` must not be empty; `read` calls this only when something follows the spaces. "- - -"
  // has three marks and passes, "--a" fails at the "a".
  const char mark = rest.front();
  if (mark != '*' && mark != '-' && mark != '_') return false;
  std::size_t marks = 0;
  for (char b : rest) {
    if (b == mark) {
      ++marks;
    } else if (b != ' ' && b != '\t' && b != '\r') {
      return false;
    }
  }
  return marks >= kMinRuleMarks;
}

}  // namespace

Heading heading(std::string_view line) {
  const Heading none{0, line};
  const std::size_t spaces = leading_spaces(line);
  if (spaces == line.size() || spaces > kMaxHeadingIndent) return none;
  std::size_t marks = 0;
  while (spaces + marks < line.size() && line[spaces + marks] == '#') ++marks;
  if (marks == 0 || marks > kMaxHeadingLevel) return none;
  std::size_t at = spaces + marks;
  // "#5" is no heading, while "#" alone is one with empty text.
  if (at < line.size() && line[at] != ' ' && line[at] != '\t') return none;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return Heading{static_cast<unsigned>(marks), line.substr(at)};
}

Block Blocks::read(std::string_view line) {
  const Block verbatim{line, 0, false, true};
  const std::size_t spaces = leading_spaces(line);
  const bool spaces_only = spaces == line.size();
  // Tested before the fence, so a run of backticks indented by four spaces neither opens nor
  // closes one.
  if (spaces > kMaxVerbatimIndent) return verbatim;

  if (!spaces_only) {
    const char c = line[spaces];
    const std::size_t run = run_of(line, spaces);
    if ((c == '`' || c == '~') && run >= kMinFenceRun) {
      if (fence_ == 0) {
        fence_ = c;
        fence_run_ = run;
      } else if (c == fence_ && run >= fence_run_ && only_white_space(line.substr(spaces + run))) {
        fence_ = 0;
        fence_run_ = 0;
      }
      return verbatim;
    }
  }
  // Comes after the fence test, since a closing line has to be seen while the fence is still open.
  if (fence_ != 0 || (!line.empty() && line.front() == '\t')) return verbatim;

  const Heading h = heading(line);
  if (h.level > 0) return Block{h.text, h.level, false, false};
  if (!spaces_only && rule_line(line.substr(spaces))) return Block{line, 0, true, false};
  return Block{line, 0, false, false};
}

std::vector<Span> spans(std::string_view text, bool verbatim) {
  const std::vector<Span> plain = {Span{0, text.size(), false, false}};
  if (verbatim || text.find_first_of("*_") == std::string_view::npos) return plain;

  struct Open {
    std::size_t at;  // where the part still open begins
    char mark;
    std::size_t left;
  };
  struct Mark {
    std::size_t at;
    std::size_t length;
    bool opening;
  };
  std::vector<Open> stack;
  std::vector<Mark> marks;

  std::size_t i = 0;
  while (i < text.size()) {
    const char b = text[i];
    if (b == '\\') {
      // May step past the end after a final backslash; the loop condition then stops.
      i += 2;
      continue;
    }
    if (b == '`') {
      const std::size_t run = run_of(text, i);
      const std::size_t close = text.find(std::string(run, '`'), i + run);
      // Without a closing run only the backticks are skipped, so marks after them can still pair.
      i = close == std::string_view::npos ? i + run : close + run;
      continue;
    }
    if (b != '*' && b != '_') {
      ++i;
      continue;
    }
    const std::size_t run = run_of(text, i);
    const auto before = character_before(text, i);
    const auto after = character_at(text, i + run);
    // Underscores inside a word such as "snake_case" are plain text.
    if (b == '_' && ascii_alphanumeric(before) && ascii_alphanumeric(after)) {
      i += run;
      continue;
    }
    std::size_t taken = 0;
    if (before && !white(*before)) {
      // Only the innermost open run may close; one of the other mark ends it.
      while (!stack.empty() && stack.back().mark == b && taken < run) {
        Open& top = stack.back();
        // Pairs from the inner end of the opening run, two marks at a time while both sides have
        // them. "***a***" gives bold marks at 1 and 4, then italic marks at 0 and 6, leaving byte
        // 3 as one bold italic span.
        const std::size_t k = std::min({top.left, run - taken, kStrongMarks});
        marks.push_back({top.at + top.left - k, k, true});
        marks.push_back({i + taken, k, false});
        top.left -= k;
        if (top.left == 0) stack.pop_back();
        taken += k;
      }
    }
    // What closed nothing may open. Marks that never find a partner add nothing to `marks` and
    // stay in the text.
    if (taken < run && after && !white(*after)) stack.push_back({i + taken, b, run - taken});
    i += run;
  }
  if (marks.empty()) return plain;

  // Pairs are recorded as they close, inner before outer, but the cutting below needs ascending
  // positions.
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  std::vector<Span> out;
  int bold = 0;
  int italic = 0;
  std::size_t cursor = 0;
  for (const Mark& mark : marks) {
    if (cursor < mark.at) out.push_back({cursor, mark.at, bold > 0, italic > 0});
    // Depths are counted because emphasis of one kind can nest: in "*a *b* c*" the "c" is still
    // italic after the inner pair ends.
    int& depth = mark.length == kStrongMarks ? bold : italic;
    depth += mark.opening ? 1 : -1;
    cursor = mark.at + mark.length;
  }
  if (cursor < text.size()) out.push_back({cursor, text.size(), bold > 0, italic > 0});
  return out;
}

}  // namespace velloma::manuscript_style
