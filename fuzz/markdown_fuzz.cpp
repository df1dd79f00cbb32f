// libFuzzer target for the Markdown block and span reader. The input is any
// bytes, made valid UTF-8 first (each bad sequence becomes U+FFFD): the
// reader's callers only ever hand it valid text, and repairing rather than
// skipping keeps the fuzzer's byte mutations of multi-byte text in play. The
// text is cut at each line feed (a carriage return stays in its line, as the
// reader must take any line); the lines go in order through one `Blocks`, and
// `spans` reads each block's text and, as if it were prose, each whole line.
//
// What must hold for every input:
// - `heading` and `Blocks::read` answer as the rules, read naively below,
//   do; a block's text is its whole line, or for a heading the tail of the
//   line that `heading` gives; at most one of a level, `rule` and `verbatim`.
// - `spans` answers as the pairing rules, read naively below, do; its spans
//   are ascending, never overlap, lie inside the text, start and end on
//   character boundaries and are never empty (but for the one span of an
//   empty text); what lies between them is only "*" and "_", an even number
//   of each, as the delimiters are removed in matched pairs; text before
//   the first delimiter or after the last is plain; verbatim text and text
//   without "*" and "_" is one plain span.
// - No crash, no sanitizer report, no endless loop.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "outline/manuscript_style.hpp"
#include "promise.hpp"

namespace {

namespace ms = velloma::manuscript_style;


bool boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The character that starts at a boundary, or ends at one.
UChar32 character_at(std::string_view text, std::size_t at) {
  auto i = static_cast<std::int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

UChar32 character_before(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (!boundary(text, start)) --start;
  return character_at(text, start);
}

bool white_only(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += U8_LENGTH(character_at(text, at))) {
    if (!u_isUWhiteSpace(character_at(text, at))) return false;
  }
  return true;
}

std::size_t count_of(std::string_view text, std::size_t from, char c) {
  std::size_t n = 0;
  while (from + n < text.size() && text[from + n] == c) ++n;
  return n;
}

std::size_t leading_spaces(std::string_view line) { return count_of(line, 0, ' '); }

ms::Heading naive_heading(std::string_view line) {
  const std::size_t spaces = leading_spaces(line);
  if (spaces == line.size() || spaces > 3) return {0, line};
  const std::size_t marks = count_of(line, spaces, '#');
  if (marks == 0 || marks > 6) return {0, line};
  std::size_t at = spaces + marks;
  if (at < line.size() && line[at] != ' ' && line[at] != '\t') return {0, line};
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return {static_cast<unsigned>(marks), line.substr(at)};
}

// The line rules step by step, with the fence they carry.
class NaiveBlocks {
 public:
  ms::Block read(std::string_view line) {
    const ms::Block verbatim{line, 0, false, true};
    const std::size_t s = leading_spaces(line);
    const bool spaces_only = s == line.size();
    if (s > 3) return verbatim;
    if (!spaces_only) {
      const char c = line[s];
      const std::size_t r = count_of(line, s, c);
      if ((c == '`' || c == '~') && r >= 3) {
        if (fence_ == 0) {
          fence_ = c;
          run_ = r;
        } else if (c == fence_ && r >= run_ && white_only(line.substr(s + r))) {
          fence_ = 0;
        }
        return verbatim;
      }
    }
    if (fence_ != 0 || line.starts_with('\t')) return verbatim;
    if (const ms::Heading h = naive_heading(line); h.level > 0) return {h.text, h.level, false, false};
    if (!spaces_only) {
      const char c = line[s];
      const std::string_view tail = line.substr(s);
      const bool only_marks = std::all_of(tail.begin(), tail.end(),
                                          [c](char b) { return b == c || b == ' ' || b == '\t' || b == '\r'; });
      if ((c == '*' || c == '-' || c == '_') && only_marks && std::count(tail.begin(), tail.end(), c) >= 3) {
        return {line, 0, true, false};
      }
    }
    return {line, 0, false, false};
  }

 private:
  char fence_ = 0;
  std::size_t run_ = 0;
};

bool ascii_alphanumeric(UChar32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pairing rules as written: a stack of open runs, a list of marks, then
// the marks in order of position raising and lowering the two depths.
std::vector<ms::Span> naive_spans(std::string_view t, bool verbatim) {
  const std::vector<ms::Span> plain{{0, t.size(), false, false}};
  if (verbatim || (t.find('*') == std::string_view::npos && t.find('_') == std::string_view::npos)) return plain;
  struct Entry {
    std::size_t at;
    char c;
    std::size_t left;
  };
  struct Mark {
    std::size_t at;
    std::size_t length;
    bool opening;
  };
  std::vector<Entry> stack;
  std::vector<Mark> marks;
  std::size_t i = 0;
  while (i < t.size()) {
    const char b = t[i];
    if (b == '\\') {
      i += 2;
    } else if (b == '`') {
      const std::size_t n = count_of(t, i, '`');
      std::size_t next = i + n;
      for (std::size_t j = i + n; j + n <= t.size(); ++j) {
        if (count_of(t, j, '`') >= n) {
          next = j + n;
          break;
        }
      }
      i = next;
    } else if (b == '*' || b == '_') {
      const std::size_t n = count_of(t, i, b);
      const std::optional<UChar32> before = i == 0 ? std::nullopt : std::optional(character_before(t, i));
      const std::optional<UChar32> after = i + n == t.size() ? std::nullopt : std::optional(character_at(t, i + n));
      if (b == '_' && before && after && ascii_alphanumeric(*before) && ascii_alphanumeric(*after)) {
        i += n;
        continue;
      }
      std::size_t taken = 0;
      if (before && !u_isUWhiteSpace(*before)) {
        while (!stack.empty() && stack.back().c == b && taken < n) {
          const Entry top = stack.back();
          stack.pop_back();
          const std::size_t k = std::min({top.left, n - taken, std::size_t{2}});
          marks.push_back({top.at + top.left - k, k, true});
          marks.push_back({i + taken, k, false});
          if (top.left > k) stack.push_back({top.at, top.c, top.left - k});
          taken += k;
        }
      }
      if (taken < n && after && !u_isUWhiteSpace(*after)) stack.push_back({i + taken, b, n - taken});
      i += n;
    } else {
      ++i;
    }
  }
  if (marks.empty()) return plain;
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  std::vector<ms::Span> out;
  int bold = 0;
  int italic = 0;
  std::size_t cursor = 0;
  for (const Mark& m : marks) {
    if (cursor < m.at) out.push_back({cursor, m.at, bold > 0, italic > 0});
    (m.length == 2 ? bold : italic) += m.opening ? 1 : -1;
    cursor = m.at + m.length;
  }
  if (cursor < t.size()) out.push_back({cursor, t.size(), bold > 0, italic > 0});
  return out;
}

// The promises that hold whatever the pairing was.
void check_spans(std::string_view text, bool verbatim, const std::vector<ms::Span>& spans) {
  const std::vector<ms::Span> plain{{0, text.size(), false, false}};
  PROMISE(!spans.empty());
  if (verbatim || text.find_first_of("*_") == std::string_view::npos) PROMISE(spans == plain);
  if (text.empty()) return;
  std::size_t cursor = 0;
  std::size_t stars = 0;
  std::size_t underscores = 0;
  auto gap = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      PROMISE(text[i] == '*' || text[i] == '_');
      ++(text[i] == '*' ? stars : underscores);
    }
  };
  for (const ms::Span& s : spans) {
    PROMISE(cursor <= s.from && s.from < s.to && s.to <= text.size());
    PROMISE(boundary(text, s.from) && boundary(text, s.to));
    if (s.from == 0 || s.to == text.size()) PROMISE(!s.bold && !s.italic);
    gap(cursor, s.from);
    cursor = s.to;
  }
  gap(cursor, text.size());
  PROMISE(stars % 2 == 0 && underscores % 2 == 0);
}

void check_text(std::string_view text, bool verbatim) {
  const std::vector<ms::Span> spans = ms::spans(text, verbatim);
  check_spans(text, verbatim, spans);
  PROMISE(spans == naive_spans(text, verbatim));
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = velloma::utf8::lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  PROMISE(velloma::utf8::valid(text));

  ms::Blocks blocks;
  NaiveBlocks naive;
  std::size_t at = 0;
  while (true) {
    const std::size_t feed = text.find('\n', at);
    const std::string_view line =
        std::string_view(text).substr(at, feed == std::string::npos ? std::string::npos : feed - at);

    const ms::Heading h = ms::heading(line);
    const ms::Heading expected_heading = naive_heading(line);
    PROMISE(h.level == expected_heading.level && h.text.data() == expected_heading.text.data() &&
            h.text.size() == expected_heading.text.size());

    const ms::Block b = blocks.read(line);
    const ms::Block expected = naive.read(line);
    PROMISE(b.level == expected.level && b.rule == expected.rule && b.verbatim == expected.verbatim &&
            b.text.data() == expected.text.data() && b.text.size() == expected.text.size());
    PROMISE((b.level > 0) + b.rule + b.verbatim <= 1 && b.level <= 6);
    PROMISE(inside(b.text, line) && b.text.data() + b.text.size() == line.data() + line.size());
    if (b.level > 0) {
      PROMISE(b.text.data() == h.text.data() && b.level == h.level);
    } else {
      PROMISE(b.text.data() == line.data() && b.text.size() == line.size());
    }

    check_text(b.text, b.verbatim);
    if (b.verbatim || b.level > 0) check_text(line, false);
    check_text(line, true);

    if (feed == std::string::npos) break;
    at = feed + 1;
  }
  return 0;
}
