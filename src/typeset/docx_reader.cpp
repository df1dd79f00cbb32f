/*
 * Turns DOCX bytes into text in two passes: read_styles maps style ids to heading levels, then
 * DocumentPass walks the document and looks the ids up in that map. The second pass gathers text
 * while a paragraph is open, wraps a run in its marks when the run ends, and pushes the finished
 * line when the paragraph ends. Both passes go by local element names and by whether an element is
 * self-closing, since such an element arrives as a single event. heading_style serves both, for
 * style names and for unmapped ids.
 */
#include "typeset/docx_reader.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/xml_pull.hpp"
#include "typeset/zip_reader.hpp"

namespace velloma::publish {

namespace {

using xml::Event;
using xml::PullReader;

// Style id → heading level, looked up with views of the reader's text.
struct TextHash {
  using is_transparent = void;
  // std::hash gives a string and a view of the same characters the same value, which lookup by
  // view depends on.
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StyleMap = std::unordered_map<std::string, unsigned, TextHash, std::equal_to<>>;

// An optional "+" and one or more decimal digits whose value fits in 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: at the last step of 18446744073709551615,
    // 1844674407370955161 passes with digit 5 but would be refused with digit 6.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Full Unicode lower-casing; style names are nearly always ASCII, which needs
// no detour through UTF-16.
std::string lower(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  // The root locale makes the result independent of the system's; Turkish rules, for one, would
  // not turn "I" into "i".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// A missing value means on, as in a bare w:b; any text but these three counts as on too.
bool switched_off(const std::optional<std::string>& value) {
  return value && (*value == "0" || *value == "false" || *value == "off");
}

Result<void> read_styles(std::string_view part, StyleMap& levels) {
  auto opened = PullReader::open(part);
  if (!opened) return opened.failure();
  PullReader& reader = *opened;
  std::string current;
  for (;;) {
    auto event = reader.next();
    if (!event) return event.failure();
    if (*event == Event::finished) break;
    if (*event == Event::start && reader.local_name() == "style") {
      current = reader.attribute("styleId").value_or(std::string());
    } else if (*event == Event::end && reader.local_name() == "style") {
      current.clear();
    } else if (*event == Event::empty && reader.local_name() == "name") {
      // A name that is no heading adds nothing to the map, and for an id without an entry the
      // document pass judges the id itself.
      const unsigned level = heading_style(reader.attribute("val").value_or(std::string()));
      if (level >= 1 && level <= 6) levels[current] = level;
    } else if (*event == Event::empty && reader.local_name() == "outlineLvl") {
      // Follows the name in a style, so it decides when both are there.
      const auto level = unsigned_decimal(reader.attribute("val").value_or(std::string()));
      // Outline levels count from zero, so 0 becomes heading 1 and 5 becomes heading 6. Higher
      // ones are ignored and leave a level found by name in place.
      if (level && *level <= 5) levels[current] = static_cast<unsigned>(*level) + 1;
    }
  }
  return {};
}

// The state of the document pass: the paragraph being built and the run
// inside it.
class DocumentPass {
 public:
  explicit DocumentPass(const StyleMap& styles) : styles_(styles) {}

  Result<std::string> run(std::string_view part) {
    auto opened = PullReader::open(part);
    if (!opened) return opened.failure();
    PullReader& reader = *opened;
    for (;;) {
      auto event = reader.next();
      if (!event) return event.failure();
      switch (*event) {
        // Moves the result out, so an object serves for one run.
        case Event::finished: return std::move(out_);
        case Event::start: start(reader.local_name()); break;
        case Event::end: end(reader.local_name()); break;
        case Event::empty: empty(reader); break;
        case Event::text:
          // Only w:t content outside w:del is kept; white space between elements is dropped here.
          if (in_text_ && deleted_ == 0) text_.append(reader.text());
          break;
        case Event::entity:
          // The predefined entities and character references arrive as text;
          // whatever comes here is one the document declared itself.
          if (in_text_ && deleted_ == 0) {
            return fail(std::string(kUndefinedEntityPrefix) + std::string(reader.local_name()) +
                        std::string(kUndefinedEntitySuffix));
          }
          break;
        case Event::other: break;
      }
    }
  }

 private:
  void start(std::string_view name) {
    if (name == "p") {
      text_.clear();
      level_ = 0;
      bordered_ = false;
    } else if (name == "r") {
      ++runs_;
      run_start_ = text_.size();
      // Flags from paragraph properties, where w:b describes the paragraph mark, are cleared here
      // so they do not reach the text.
      bold_ = italic_ = false;
    } else if (name == "t") {
      in_text_ = true;
    } else if (name == "del") {
      ++deleted_;
    } else if (name == "pBdr") {
      in_border_ = true;
    } else if (name == "tabs") {
      ++tab_stops_;
    }
  }

  void end(std::string_view name) {
    if (name == "p") {
      finish_paragraph();
    } else if (name == "r") {
      if (runs_ > 0) --runs_;
      mark_emphasis();
    } else if (name == "t") {
      in_text_ = false;
    } else if (name == "del") {
      --deleted_;
    } else if (name == "pBdr") {
      in_border_ = false;
    } else if (name == "tabs") {
      if (tab_stops_ > 0) --tab_stops_;
    }
  }

  void empty(PullReader& reader) {
    const std::string_view name = reader.local_name();
    // A self-closing paragraph sends no start or end, so its blank line is pushed here.
    if (name == "p") {
      push_line({});
    } else if (name == "b") {
      bold_ = !switched_off(reader.attribute("val"));
    } else if (name == "i") {
      italic_ = !switched_off(reader.attribute("val"));
    } else if (name == "br") {
      text_.push_back('\n');
    } else if (name == "tab") {
      // Only a tab in a run is text; one in a list of tab stops ("tabs",
      // in paragraph properties, also of a paragraph inside a run's text
      // box) defines a stop.
      if (runs_ > 0 && tab_stops_ == 0) text_.push_back('\t');
    } else if (name == "bottom") {
      // Table cells and other borders have a bottom too; only one inside w:pBdr counts.
      if (in_border_) bordered_ = true;
    } else if (name == "pStyle") {
      if (auto style = reader.attribute("val")) {
        const auto known = styles_.find(std::string_view(*style));
        // Without an entry from the style part, an id such as "Heading2" still gives level 2.
        level_ = known != styles_.end() ? known->second : heading_style(*style);
      }
    }
  }

  void finish_paragraph() {
    if (bordered_ && text_.empty()) {
      push_line("---");
    } else if (level_ > 0) {
      line_.assign(level_, '#');
      line_.push_back(' ');
      line_.append(text_);
      push_line(line_);
    } else {
      push_line(text_);
    }
  }

  void mark_emphasis() {
    // An empty run would otherwise leave bare marks such as "****".
    if (text_.size() <= run_start_) return;
    std::string_view mark;
    // Bold is dropped in headings: bold italic gives "***" in body text but "*" in a heading. The
    // level is known by now because paragraph properties precede the runs.
    if (level_ == 0 && bold_) {
      mark = italic_ ? "***" : "**";
    } else if (italic_) {
      mark = "*";
    }
    if (mark.empty()) return;
    text_.insert(run_start_, mark);
    text_.append(mark);
  }

  void push_line(std::string_view line) {
    // Counting lines, not testing out_ for emptiness, keeps leading blank lines: an empty
    // paragraph and then "a" give a line feed and "a".
    if (lines_++ > 0) out_.push_back('\n');
    out_.append(line);
  }

  const StyleMap& styles_;
  std::string out_;
  std::size_t lines_ = 0;
  std::string line_;

  std::string text_;
  unsigned level_ = 0;
  bool bordered_ = false;
  bool in_border_ = false;
  bool in_text_ = false;
  std::uint32_t runs_ = 0;       // depth of open runs
  std::uint32_t tab_stops_ = 0;  // depth of open lists of tab stops
  std::int32_t deleted_ = 0;
  std::size_t run_start_ = 0;
  bool bold_ = false;
  bool italic_ = false;
};

}  // namespace

unsigned heading_style(std::string_view name) {
  std::string folded = lower(name);
  // "HEADING 06" becomes "heading06" and then 6; "heading 7" and a bare "heading" give 0.
  std::erase_if(folded, [](char c) { return c == ' ' || c == '_'; });
  const std::string_view text = folded;
  std::string_view number;
  if (text.starts_with("heading")) {
    number = text.substr(7);
  } else if (text.starts_with("标题")) {
    number = text.substr(std::string_view("标题").size());
  } else {
    return 0;
  }
  const auto level = unsigned_decimal(number);
  return level && *level >= 1 && *level <= 6 ? static_cast<unsigned>(*level) : 0;
}

Result<std::string> docx_markdown(std::string_view package) {
  auto document = unzip_xml(package, kDocumentPart);
  if (!document) return document.failure();
  if (!*document) return fail(std::string(kMissingDocument));

  auto styles_part = unzip_xml(package, kStylesPart);
  if (!styles_part) return styles_part.failure();
  StyleMap styles;
  // A missing style part is no error; heading levels then rest on the style ids alone.
  if (*styles_part) {
    if (auto read = read_styles(**styles_part, styles); !read) return read.failure();
  }
  return DocumentPass(styles).run(**document);
}

}  // namespace velloma::publish
