// libFuzzer target for the XML pull reader. The first byte picks what the
// rest is: an odd byte, XML text as a part might hold it; an even one, a
// recipe for a well-formed document (a prolog with a document type that
// declares internal, external and parameter entities, elements with prefixed
// names and attributes, text with references, CDATA, comments, processing
// instructions), built here together with the events it must give, and now
// and then cut short.
//
// What must hold for every input:
// - the events are well formed: one root; every start has its end, in order,
//   under the same local name; an empty-element tag ends nothing; text and
//   entity references lie inside the root; the input finishes with nothing
//   open, and a finished reader stays finished;
// - for text that is valid UTF-8, names, texts and attribute values are too;
// - nothing is substituted: all texts together are no longer than the input,
//   nor is any attribute value, however its entities would expand;
// - nothing is loaded and nothing printed: an external entity loader and a
//   generic error handler that trap stand in for libxml2's own;
// - a refused document says why in a text that is not empty, and the reader
//   refuses from there on;
// - a built document gives exactly the events it was built with (texts
//   joined, runs of CDATA, comments and the like as one), whatever encoding
//   its declaration names; one cut short gives a beginning of them, if
//   anything;
// - no crash, no sanitizer report, memory and time within the fuzzer's
//   limits, however deep the nesting.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "promise.hpp"

namespace {

using velloma::xml::Event;
using velloma::xml::PullReader;

constexpr std::array<std::string_view, 3> kAttributes = {"val", "styleId", "lang"};

// One event as seen from outside: its local name (or text), and for a tag the
// attributes asked for.
struct Seen {
  Event event = Event::other;
  std::string name_or_text = {};
  std::array<std::optional<std::string>, kAttributes.size()> attributes = {};
  bool operator==(const Seen&) const = default;
};

// Joins a text to a text before it, and a CDATA section, comment and the like
// to one before it, as the parser may hand out either in pieces or merged.
void add(std::vector<Seen>& events, Seen seen) {
  if (!events.empty() && events.back().event == seen.event &&
      (seen.event == Event::text || seen.event == Event::other)) {
    events.back().name_or_text += seen.name_or_text;
    return;
  }
  events.push_back(std::move(seen));
}

struct Reading {
  std::vector<Seen> events;
  bool refused = false;
};

// Reads `text` to its end or its first error, trapping at any broken promise.
Reading read_all(std::string_view text) {
  const bool utf8 = velloma::utf8::valid(text);
  auto valid = [&](std::string_view piece) { return !utf8 || velloma::utf8::valid(piece); };

  Reading reading;
  auto opened = PullReader::open(text);
  if (!opened) {
    PROMISE(!opened.error().empty());
    reading.refused = true;
    return reading;
  }
  PullReader& reader = *opened;
  std::vector<std::string> open_elements;
  int roots = 0;
  std::size_t text_bytes = 0;
  for (;;) {
    auto event = reader.next();
    if (!event) {
      PROMISE(!event.error().empty());
      auto again = reader.next();
      PROMISE(!again && again.error() == event.error());
      reading.refused = true;
      return reading;
    }
    Seen seen{.event = *event};
    switch (*event) {
      case Event::start:
      case Event::empty:
        if (open_elements.empty()) ++roots;
        PROMISE(roots == 1);
        seen.name_or_text = std::string(reader.local_name());
        for (std::size_t k = 0; k < kAttributes.size(); ++k) {
          seen.attributes[k] = reader.attribute(kAttributes[k]);
          const auto& value = seen.attributes[k];
          PROMISE(!value || (value->size() <= text.size() && valid(*value)));
        }
        if (*event == Event::start) open_elements.push_back(seen.name_or_text);
        break;
      case Event::end:
        seen.name_or_text = std::string(reader.local_name());
        PROMISE(!open_elements.empty() && open_elements.back() == seen.name_or_text);
        open_elements.pop_back();
        break;
      case Event::text:
        PROMISE(!open_elements.empty());
        seen.name_or_text = std::string(reader.text());
        text_bytes += seen.name_or_text.size();
        PROMISE(text_bytes <= text.size());
        break;
      case Event::entity:
        PROMISE(!open_elements.empty());
        seen.name_or_text = std::string(reader.local_name());
        break;
      case Event::other: break;
      case Event::finished: {
        PROMISE(open_elements.empty() && roots == 1);
        auto again = reader.next();
        PROMISE(again && *again == Event::finished);
        return reading;
      }
    }
    PROMISE(valid(seen.name_or_text));
    add(reading.events, std::move(seen));
  }
}

// ---- Built documents ----

// Characters that may stand anywhere in text, attribute values, comments and
// the like, all of them written as they are.
constexpr std::string_view kPlain[] = {"a", "Z", "0", " ", "\xc3\xa9", "\xe6\x96\x87", "\xf0\x9f\x98\x80", "."};

constexpr std::string_view kElements[] = {"w:p", "w:t", "w:r", "p", "x:y", "\xe6\xae\xb5", "a.b-c_d"};
// Written names of the attributes asked for, in the order of kAttributes.
constexpr std::string_view kAttributeNames[] = {"w:val", "styleId", "x:lang"};

struct Reference {
  std::string_view written;
  std::string_view means;
};
constexpr Reference kPredefined[] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};

// Entities the document type declares: one internal, one external, one by a
// parameter entity. None may ever be replaced.
constexpr std::string_view kDeclared[] = {"inner", "outer", "byparameter"};
constexpr std::string_view kDocumentType =
    "<!DOCTYPE w:document [\n"
    "<!ENTITY inner \"REPLACED\">\n"
    "<!ENTITY outer SYSTEM \"file:///etc/hostname\">\n"
    "<!ENTITY % declares \"<!ENTITY byparameter 'REPLACED'>\">\n"
    "%declares;\n"
    "<!ENTITY % far SYSTEM \"http://example.invalid/far.dtd\">\n"
    "%far;\n"
    "]>\n";

// What a declaration may name; the text is read as UTF-8 all the same.
constexpr std::string_view kEncodings[] = {"UTF-8", "UTF-16", "ISO-8859-1", "windows-1252", "Shift_JIS", "UTF-7",
                                           "no-such-encoding"};

std::string encoded(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return velloma::utf8::from_utf32(std::u32string(1, c));
}

// A character XML allows, as a fuzzed number chooses it.
char32_t xml_char(std::uint32_t n) {
  const bool allowed = n == 0x9 || n == 0xA || n == 0xD || (n >= 0x20 && n <= 0xD7FF) ||
                       (n >= 0xE000 && n <= 0xFFFD) || (n >= 0x10000 && n <= 0x10FFFF);
  return allowed ? n : U'x';
}

class Builder {
 public:
  explicit Builder(FuzzedDataProvider& in) : in_(in) {}

  std::string text;
  std::vector<Seen> expected;

  void document() {
    if (in_.ConsumeBool()) text += "\xef\xbb\xbf";
    if (in_.ConsumeBool()) {
      text += "<?xml version=\"1.0\" encoding=\"";
      text += pick(kEncodings);
      text += "\" standalone=\"yes\"?>\n";
    }
    declares_ = in_.ConsumeBool();
    if (declares_) {
      text += kDocumentType;
      add(expected, {.event = Event::other});
    }
    outside_root();
    element(0);
    outside_root();
  }

 private:
  template <class T, std::size_t N>
  const T& pick(const T (&table)[N]) {
    return table[in_.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
  }

  void outside_root() {
    while (in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange(0, 3) == 0) {
      switch (in_.ConsumeIntegralInRange(0, 2)) {
        case 0: text += "\n "; break;  // no event outside the root
        case 1: comment(); break;
        default: instruction(); break;
      }
    }
  }

  void comment() {
    text += "<!--";
    while (in_.ConsumeBool()) text += pick(kPlain);
    text += "-->";
    add(expected, {.event = Event::other});
  }

  void instruction() {
    text += in_.ConsumeBool() ? "<?pi" : "<?mso-application";
    if (in_.ConsumeBool()) {
      text += " ";
      while (in_.ConsumeBool()) text += in_.ConsumeBool() ? std::string_view("<&>") : pick(kPlain);
    }
    text += "?>";
    add(expected, {.event = Event::other});
  }

  // A character or reference of character data; `means` gets what the
  // reader hands out for it.
  void character(std::string& means, bool in_attribute) {
    switch (in_.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const Reference& r = pick(kPredefined);
        text += r.written;
        means += r.means;
        break;
      }
      case 1: {
        const char32_t c = xml_char(in_.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF));
        char number[16];
        std::snprintf(number, sizeof number, in_.ConsumeBool() ? "&#x%X;" : "&#%u;", static_cast<unsigned>(c));
        text += number;
        means += encoded(c);
        break;
      }
      case 2:
        // Line ends and tabs as written: an attribute value turns them into
        // spaces.
        text += in_.ConsumeBool() ? "\t" : "\n";
        means += in_attribute ? " " : text.substr(text.size() - 1);
        break;
      default: {
        const std::string_view c = pick(kPlain);
        text += c;
        means += c;
        break;
      }
    }
  }

  void element(int depth) {
    const std::string_view name = pick(kElements);
    text += "<";
    text += name;
    Seen start{.name_or_text = std::string(velloma::xml::local_part(name))};
    if (depth == 0 && in_.ConsumeBool()) text += " xmlns:w=\"urn:w\"";
    for (std::size_t k = 0; k < kAttributes.size(); ++k) {
      if (!in_.ConsumeBool()) continue;
      text += " ";
      text += kAttributeNames[k];
      text += "=\"";
      std::string value;
      while (in_.ConsumeBool()) {
        if (declares_ && in_.ConsumeIntegralInRange(0, 7) == 0) {
          // An internal entity stays a reference as written.
          text += "&inner;";
          value += "&inner;";
        } else {
          character(value, true);
        }
      }
      text += "\"";
      start.attributes[k] = value;
    }
    if (in_.ConsumeIntegralInRange(0, 2) == 0) {
      text += "/>";
      start.event = Event::empty;
      add(expected, std::move(start));
      return;
    }
    text += ">";
    start.event = Event::start;
    add(expected, start);
    content(depth);
    text += "</";
    text += name;
    text += ">";
    add(expected, {.event = Event::end, .name_or_text = start.name_or_text});
  }

  void content(int depth) {
    while (in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange(0, 3) != 0) {
      switch (in_.ConsumeIntegralInRange(0, 6)) {
        case 0:
          if (depth < 200) element(depth + 1);
          break;
        case 1:
          if (declares_) {
            const std::string_view entity = pick(kDeclared);
            text += "&";
            text += entity;
            text += ";";
            add(expected, {.event = Event::entity, .name_or_text = std::string(entity)});
          }
          break;
        case 2: {
          text += "<![CDATA[";
          while (in_.ConsumeBool()) text += in_.ConsumeBool() ? std::string_view("<&>") : pick(kPlain);
          text += "]]>";
          add(expected, {.event = Event::other});
          break;
        }
        case 3: comment(); break;
        case 4: instruction(); break;
        default: {
          std::string means;
          do character(means, false);
          while (in_.ConsumeBool());
          add(expected, {.event = Event::text, .name_or_text = means});
          break;
        }
      }
    }
  }

  FuzzedDataProvider& in_;
  bool declares_ = false;
};

// Whether `seen` begins `expected`, the last text seen perhaps cut short.
bool begins(const std::vector<Seen>& seen, const std::vector<Seen>& expected) {
  if (seen.size() > expected.size()) return false;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (seen[k] == expected[k]) continue;
    const bool last_text = k + 1 == seen.size() && seen[k].event == Event::text && expected[k].event == Event::text;
    if (!last_text || !expected[k].name_or_text.starts_with(seen[k].name_or_text)) return false;
  }
  return true;
}

void fuzz_built(FuzzedDataProvider& in) {
  Builder builder(in);
  builder.document();
  const Reading reading = read_all(builder.text);
  PROMISE(!reading.refused && reading.events == builder.expected);

  // Cut short anywhere, the document gives a beginning of its events before
  // the reader refuses it (or takes it, when only comments and the like
  // after the root are lost).
  const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, builder.text.size());
  if (cut < builder.text.size()) {
    const Reading part = read_all(std::string_view(builder.text).substr(0, cut));
    PROMISE(begins(part.events, builder.expected));
  }
}

xmlParserInputPtr refuse_to_load(const char*, const char*, xmlParserCtxtPtr) { __builtin_trap(); }

// libxml2 prints through this channel whatever it reports to no handler.
void refuse_to_print(void*, const char*, ...) { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetExternalEntityLoader(&refuse_to_load);
  xmlSetGenericErrorFunc(nullptr, &refuse_to_print);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    (void)read_all(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    fuzz_built(in);
  }
  return 0;
}
