#include "manuscript_style.hpp"

#include <algorithm>
#include <cstdint>

namespace velloma::manuscript_style {

namespace {

constexpr std::size_t kMaxHeadingSpaces = 3;
constexpr std::size_t kMaxHeadingLevel = 6;
constexpr std::size_t kFenceRun = 3;
constexpr std::size_t kRuleMarks = 3;
// Emphasis pairs take at most two delimiters a side: two make bold, one italic.
constexpr std::size_t kBoldMarks = 2;
// Before the start or after the end of a text: no character at all, which
// is neither white space nor alphanumeric.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

std::size_t run_of(std::string_view text, std::size_t at, char c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

std::size_t leading_spaces(std::string_view line) { return run_of(line, 0, ' '); }

// The Unicode White_Space property.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool ascii_alphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character that starts at `at`. A stray byte stands for itself as a
// character that is neither white space nor alphanumeric.
char32_t char_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return lead;
  std::size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (width == 1 || at + width > text.size()) return 0xFFFD;
  char32_t c = lead & (0x7F >> width);
  for (std::size_t k = 1; k < width; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if (!continuation(b)) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

// The character that ends just before `at`.
char32_t char_before(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && continuation(static_cast<unsigned char>(text[start]))) --start;
  return char_at(text, start);
}

bool only_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!white_space(char_at(text, i))) return false;
    ++i;
    while (i < text.size() && continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return true;
}

// From the first mark on, only the mark, spaces, tabs and carriage returns,
// with the mark at least three times.
bool thematic_break(std::string_view line, std::size_t first) {
  const char mark = line[first];
  if (mark != '*' && mark != '-' && mark != '_') return false;
  std::size_t marks = 0;
  for (std::size_t i = first; i < line.size(); ++i) {
    const char c = line[i];
    if (c == mark) {
      ++marks;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return false;
    }
  }
  return marks >= kRuleMarks;
}

}  // namespace

Heading heading(std::string_view line) {
  const Heading none{0, line};
  const std::size_t spaces = leading_spaces(line);
  if (spaces == line.size() || spaces > kMaxHeadingSpaces) return none;
  const std::size_t marks = run_of(line, spaces, '#');
  if (marks == 0 || marks > kMaxHeadingLevel) return none;
  std::size_t at = spaces + marks;
  if (at < line.size() && line[at] != ' ' && line[at] != '\t') return none;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return Heading{static_cast<unsigned>(marks), line.substr(at)};
}

Block Blocks::read(std::string_view line) {
  const Block verbatim{line, 0, false, true};
  const std::size_t spaces = leading_spaces(line);
  if (spaces > kMaxHeadingSpaces) return verbatim;

  if (spaces < line.size()) {
    const char c = line[spaces];
    const std::size_t run = run_of(line, spaces, c);
    if ((c == '`' || c == '~') && run >= kFenceRun) {
      if (fence_ == 0) {
        // Whatever follows the run (a language name) plays no part.
        fence_ = c;
        fence_run_ = run;
      } else if (c == fence_ && run >= fence_run_ && only_white_space(line.substr(spaces + run))) {
        fence_ = 0;
        fence_run_ = 0;
      }
      return verbatim;
    }
  }
  if (fence_ != 0 || (!line.empty() && line[0] == '\t')) return verbatim;
  if (spaces == line.size()) return Block{line};

  if (const Heading h = heading(line); h.level > 0) return Block{h.text, h.level};
  if (thematic_break(line, spaces)) return Block{line, 0, true, false};
  return Block{line};
}

std::vector<Span> spans(std::string_view text, bool verbatim) {
  const std::vector<Span> plain{Span{0, text.size(), false, false}};
  if (verbatim || text.find_first_of("*_") == std::string_view::npos) return plain;

  struct Open {
    std::size_t at;  // start of the part of the run still unpaired
    char mark;
    std::size_t length;
  };
  struct Mark {
    std::size_t at;
    std::size_t length;
    bool opening;
  };
  std::vector<Open> open;
  std::vector<Mark> marks;

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      // The backslash stays in the text; the byte after it is literal.
      i += 2;
      continue;
    }
    if (c == '`') {
      const std::size_t run = run_of(text, i, '`');
      const std::size_t closing = text.find(std::string_view(text.data() + i, run), i + run);
      i = closing == std::string_view::npos ? i + run : closing + run;
      continue;
    }
    if (c != '*' && c != '_') {
      ++i;
      continue;
    }

    const std::size_t run = run_of(text, i, c);
    const char32_t before = i > 0 ? char_before(text, i) : kNoCharacter;
    const char32_t after = i + run < text.size() ? char_at(text, i + run) : kNoCharacter;
    if (c == '_' && ascii_alphanumeric(before) && ascii_alphanumeric(after)) {
      i += run;
      continue;
    }

    std::size_t taken = 0;
    if (before != kNoCharacter && !white_space(before)) {
      // Only the innermost open run may pair; one of the other mark ends it.
      while (!open.empty() && open.back().mark == c && taken < run) {
        const Open top = open.back();
        open.pop_back();
        const std::size_t k = std::min({top.length, run - taken, kBoldMarks});
        marks.push_back({top.at + top.length - k, k, true});
        marks.push_back({i + taken, k, false});
        if (top.length > k) open.push_back({top.at, top.mark, top.length - k});
        taken += k;
      }
    }
    if (taken < run && after != kNoCharacter && !white_space(after)) open.push_back({i + taken, c, run - taken});
    i += run;
  }
  if (marks.empty()) return plain;

  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  std::vector<Span> out;
  int bold = 0;
  int italic = 0;
  std::size_t cursor = 0;
  for (const Mark& mark : marks) {
    if (cursor < mark.at) out.push_back({cursor, mark.at, bold > 0, italic > 0});
    int& depth = mark.length == kBoldMarks ? bold : italic;
    depth += mark.opening ? 1 : -1;
    cursor = mark.at + mark.length;
  }
  if (cursor < text.size()) out.push_back({cursor, text.size(), bold > 0, italic > 0});
  return out;
}

}  // namespace velloma::manuscript_style
