#include "base/xml_pull.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloma::xml {
namespace {

// One event as a caller sees it: the kind, then the local name, the text, or
// nothing for the rest.
struct Step {
  Event event;
  std::string what;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << static_cast<int>(step.event) << " " << step.what;
}

// The events of the whole text, or the error that ended it.
Result<std::vector<Step>> steps_of(std::string_view text) {
  auto reader = PullReader::open(text);
  if (!reader) return reader.failure();
  std::vector<Step> steps;
  for (;;) {
    auto event = reader->next();
    if (!event) return event.failure();
    if (*event == Event::finished) return steps;
    std::string what;
    if (*event == Event::text) {
      what = reader->text();
    } else if (*event != Event::other) {
      what = reader->local_name();
    }
    steps.push_back({*event, std::move(what)});
  }
}

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += piece;
  return out;
}

// ---- Events ----

TEST(PullReader, GivesEachEventOnce) {
  const auto steps = steps_of(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE w:document [<!ENTITY name \"Lin\">]>\n"
      "<w:document xmlns:w=\"urn:w\"><w:p/><x:t>a&amp;&#x4E2D;<![CDATA[<b>]]>&name;</x:t><!-- c --></w:document>");
  ASSERT_TRUE(steps) << steps.error();
  const std::vector<Step> expected{
      {Event::other, ""},    {Event::start, "document"}, {Event::empty, "p"}, {Event::start, "t"},
      {Event::text, "a&中"}, {Event::other, ""},         {Event::entity, "name"}, {Event::end, "t"},
      {Event::other, ""},    {Event::end, "document"},
  };
  EXPECT_EQ(*steps, expected);
}

// The text has been checked as UTF-8 before it is read; whatever encoding
// its declaration names, the reader neither decodes it differently nor
// complains on the terminal.
TEST(PullReader, ReadsUtf8WhateverTheDeclarationSays) {
  for (const std::string_view encoding :
       {"UTF-8", "UTF-16", "ISO-8859-1", "windows-1252", "Shift_JIS", "UTF-7", "EBCDIC-US", "no-such-encoding"}) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?><t>\xe6\x96\x87</t>";
    ::testing::internal::CaptureStderr();
    const auto steps = steps_of(text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << encoding;
    ASSERT_TRUE(steps) << encoding << ": " << steps.error();
    const std::vector<Step> expected{{Event::start, "t"}, {Event::text, "文"}, {Event::end, "t"}};
    EXPECT_EQ(*steps, expected) << encoding;
  }
}

struct RefusalCase {
  std::string_view name;
  std::string text;
  std::string_view error;
};

const RefusalCase kRefusals[] = {
    {"an end tag that closes another element", "<a><b></a>", "Opening and ending tag mismatch: b line 1 and a"},
    {"an entity nobody declared", "<a>&name;</a>", "Entity 'name' not defined"},
    {"nesting past the parser's depth", repeated("<a>", 300),
     "Excessive depth in document: 256 use XML_PARSE_HUGE option"},
    {"an entity that refers to itself", "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
     "Detected an entity reference loop"},
};

TEST(PullReader, RefusesMalformedTextForGood) {
  for (const RefusalCase& c : kRefusals) {
    auto reader = PullReader::open(c.text);
    ASSERT_TRUE(reader) << c.name;
    Result<Event> event = Event::other;
    do event = reader->next();
    while (event && *event != Event::finished);
    ASSERT_FALSE(event) << c.name;
    EXPECT_EQ(event.error(), c.error) << c.name;
    auto again = reader->next();
    ASSERT_FALSE(again) << c.name;
    EXPECT_EQ(again.error(), c.error) << c.name;
  }
}

// ---- Attribute values ----

// The value of `local` on the document's first element.
std::optional<std::string> attribute_of(std::string_view text, std::string_view local) {
  auto reader = PullReader::open(text);
  EXPECT_TRUE(reader) << reader.error();
  for (;;) {
    auto event = reader->next();
    EXPECT_TRUE(event) << event.error();
    if (!event || *event == Event::finished) return std::nullopt;
    if (*event == Event::start || *event == Event::empty) return reader->attribute(local);
  }
}

// An entity of 900 bytes, referred to `count` times in one value.
std::string amplified(int count) {
  return "<!DOCTYPE r [<!ENTITY e \"" + std::string(900, 'x') + "\">]><r a=\"" + repeated("&e;", count) + "\"/>";
}

struct ValueCase {
  std::string_view name;
  std::string text;
  std::optional<std::string> expected;
};

const ValueCase kValues[] = {
    {"predefined entities and character references resolved", "<r a=\"&lt;&amp;&#x4E2D;&#25991;\"/>", "<&中文"},
    {"white space as XML normalises it", "<r a=\"x\ty\nz&#9;\"/>", "x y z\t"},
    {"the first attribute of that local name, whatever its prefix", "<r w:a=\"1\" a=\"2\"/>", "1"},
    {"none of that name", "<r b=\"1\"/>", std::nullopt},
    {"a declared entity stays a reference", "<!DOCTYPE r [<!ENTITY e \"Lin\">]><r a=\"x&e;y&amp;\"/>", "x&e;y&"},
    // Expanded, these would take 900 kB and 10.8 MB; the parser empties a
    // value of more than 10 MB without a word.
    {"a thousand references to a large entity", amplified(1000), repeated("&e;", 1000)},
    {"references that expand past 10 MB", amplified(12'000), repeated("&e;", 12'000)},
};

TEST(PullReader, AttributeValuesNeverExpandEntities) {
  for (const ValueCase& c : kValues) {
    const auto value = attribute_of(c.text, "a");
    // Told apart by size and beginning: an expanded value runs to megabytes.
    EXPECT_TRUE(value == c.expected) << c.name << ": "
                                     << (value ? std::to_string(value->size()) + " bytes: " + value->substr(0, 40)
                                               : std::string("none"));
  }
}

}  // namespace
}  // namespace velloma::xml
