/*
 * Pins the XML that text, page style, bands and title offsets turn into, for both the document
 * part and the style part of a .docx package. Expected paragraphs are put together from constants
 * that hold an opened paragraph or run, so a change to the common markup is made in one place.
 * `paragraphs_of` builds a document part and cuts it into paragraphs, and the tables compare these
 * whole or by their start. The last tests zip the parts and take the package back through the
 * import.
 */
#include "typeset/docx_document.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "typeset/docx_package.hpp"
#include "typeset/docx_reader.hpp"
#include "typeset/publish.hpp"
#include "typeset/zip_reader.hpp"
#include "zip_entries.hpp"

namespace velloma::publish {
namespace {

using typography::Band;
using typography::Key;
using typography::Styles;
using word_layout::Alignment;
using word_layout::WordStyle;

// Measures of the default page style (size 19, leading 1.85, width 720):
// body 29 half-points on exact lines of 537 twips; heading 1 40 and 740,
// heading 2 34 and 629; title 53 and 716 with 318 twips after it; A4 paper
// of 11906 by 16838 twips, side margins 553, top and bottom 960.
constexpr std::string_view kRun0 =
    R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:sz w:val="29"/></w:rPr><w:t xml:space="preserve">)";
// Opens a body paragraph of the default style. It has no `w:ind`, which appears only with an
// indent in the page style or a band on the line.
constexpr std::string_view kBody =
    R"(<w:p><w:pPr><w:spacing w:after="0" w:line="537" w:lineRule="exact"/><w:jc w:val="left"/></w:pPr>)";
constexpr std::string_view kRunEnd = "</w:t></w:r>";
// A thematic break is a paragraph with a bottom border and no run, spacing or alignment.
constexpr std::string_view kRule =
    R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="888888"/></w:pBdr></w:pPr></w:p>)";

// The text goes in as it is, so a caller must pass it already escaped, "&amp;lt;" style markup
// included.
std::string body_paragraph(std::string_view text) {
  return std::string(kBody) + std::string(kRun0) + std::string(text) + std::string(kRunEnd) + "</w:p>";
}

// The paragraphs of the body, each from "<w:p>" to its "</w:p>".
std::vector<std::string> paragraphs(const std::string& document) {
  std::vector<std::string> out;
  const std::size_t body = document.find("<w:body>");
  const std::size_t end = document.find("<w:sectPr>");
  EXPECT_NE(body, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  // 8 is the length of "<w:body>", and 6 below is that of "</w:p>".
  std::size_t at = body + 8;
  while (at < end) {
    const std::size_t close = document.find("</w:p>", at);
    EXPECT_NE(close, std::string::npos);
    // The checks above do not stop the function, so without this break a missing end tag would
    // send the loop back to the start of the text.
    if (close == std::string::npos || close > end) break;
    out.push_back(document.substr(at, close + 6 - at));
    at = close + 6;
  }
  // Each paragraph is taken from where the last one ended, so the walk reaches the section
  // properties exactly only if nothing stands between or after the paragraphs.
  EXPECT_EQ(at, end) << "something between the paragraphs";
  return out;
}

// Puts `styles` before `style`, because more tests set bands than a page style; `document_part`
// takes them the other way round.
std::vector<std::string> paragraphs_of(std::string_view text, const std::vector<std::uint64_t>& titles = {},
                                       const Styles& styles = {}, const WordStyle& style = {}) {
  return paragraphs(document_part(text, style, styles, titles));
}

bool well_formed(const std::string& xml) {
  // The parser returns null for a document that is not well formed. Its own messages are silenced
  // and it may not use the network.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

TEST(DocxDocument, EmptyTextIsOneBodyParagraphWithoutRuns) {
  // Empty text still gives one paragraph, so the body is not left without any. The section
  // properties come last in it.
  EXPECT_EQ(document_part("", {}, {}, {}),
            R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
            R"(<w:p><w:pPr><w:spacing w:after="0" w:line="537" w:lineRule="exact"/><w:jc w:val="left"/></w:pPr></w:p>)"
            R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="960" w:right="553" w:bottom="960" w:left="553"/></w:sectPr></w:body></w:document>)");
}

struct ParagraphCase {
  std::string_view name;
  std::string_view text;
  // Offsets at which title lines start, counted in UTF-16 units of the whole text. One that is not
  // the start of a line has no effect.
  std::vector<std::uint64_t> titles;
  // Whole paragraphs in order, so a missing or extra one fails the case too.
  std::vector<std::string> expected;
};

// Ends inside an opened run, so a case adds the text and the closing tags. Headings are bold
// through the run itself, besides naming their style.
const std::string kHeading2 =
    R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/><w:spacing w:after="0" w:line="629" w:lineRule="exact"/><w:jc w:val="left"/></w:pPr>)"
    R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:sz w:val="34"/></w:rPr><w:t xml:space="preserve">)";
const std::string kTitle =
    R"(<w:p><w:pPr><w:pStyle w:val="Title"/><w:spacing w:after="318" w:line="716" w:lineRule="exact"/><w:jc w:val="left"/></w:pPr>)"
    R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:sz w:val="53"/></w:rPr><w:t xml:space="preserve">)";
const std::string kEmptyBody = std::string(kBody) + "</w:p>";

std::string run0(std::string_view text) { return std::string(kRun0) + std::string(text) + std::string(kRunEnd); }

// In "a\n# B" the letter is at 0 and the line feed at 1, so the title offset of the second line is
// 2. A title offset wins over what the line would otherwise be: "---" at offset 0 is title text
// and not a rule. Inside a fence and on lines led by four spaces or a tab, the marks are plain
// text, so nothing is made bold or removed.
const ParagraphCase kParagraphs[] = {
    {"one line", "a", {}, {body_paragraph("a")}},
    {"a final line feed ends with an empty paragraph", "a\n", {}, {body_paragraph("a"), kEmptyBody}},
    {"heading: style, bold run start, no marks", "## Next steps", {}, {kHeading2 + "Next steps</w:t></w:r></w:p>"}},
    {"thematic break", "---", {}, {std::string(kRule)}},
    {"thematic break at a title offset is a title", "---", {0}, {kTitle + "---</w:t></w:r></w:p>"}},
    {"title line without its heading marks", "# Book One\nx", {0}, {kTitle + "Book One</w:t></w:r></w:p>", body_paragraph("x")}},
    {"title offset inside a line changes nothing", "abc", {1}, {body_paragraph("abc")}},
    {"title offset of the second line", "a\n# B", {2}, {body_paragraph("a"), kTitle + "B</w:t></w:r></w:p>"}},
    {"fenced code keeps its marks and no emphasis",
     "```\n**x** # y\n```",
     {},
     {body_paragraph("```"), body_paragraph("**x** # y"), body_paragraph("```")}},
    {"indented code keeps its spaces", "    *a*", {}, {body_paragraph("    *a*")}},
    {"tab-led code", "\t_a_", {}, {body_paragraph("\t_a_")}},
    {"bold and italic in body text",
     "a ***b*** c",
     {},
     {std::string(kBody) + run0("a ") +
      R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:i/><w:sz w:val="29"/></w:rPr><w:t xml:space="preserve">b</w:t></w:r>)" +
      run0(" c") + "</w:p>"}},
    {"bold and italic in a heading: one bold only",
     "## ***b***",
     {},
     {R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/><w:spacing w:after="0" w:line="629" w:lineRule="exact"/><w:jc w:val="left"/></w:pPr>)"
      R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:i/><w:sz w:val="34"/></w:rPr><w:t xml:space="preserve">b</w:t></w:r></w:p>)"}},
    {"escaping: ampersand always, apostrophe never", "&amp; <a> \"q\" 'p'", {}, {body_paragraph("&amp;amp; &lt;a&gt; &quot;q&quot; 'p'")}},
    {"control characters dropped, tab kept", "a\x07" "b\tc\x1f", {}, {body_paragraph("ab\tc")}},
    {"noncharacters dropped", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD", {}, {body_paragraph("abc\xEF\xBF\xBD")}},
};

TEST(DocxDocument, Paragraphs) {
  for (const auto& c : kParagraphs) {
    EXPECT_EQ(paragraphs_of(c.text, c.titles), c.expected) << c.name;
  }
}

TEST(DocxDocument, PartsAreWellFormedXmlWhateverTheText) {
  // Gathers what could break the markup: "]]>" may not stand raw in XML text, "&#0;" would name a
  // forbidden character if its ampersand were not escaped, and the emphasis marks of "*a _b* c_"
  // cross, which must not make crossing elements.
  const std::string text =
      "# <T&>\n\x01\x02\x0b\x0c\x7f\n\xEF\xBF\xBE\xEF\xBF\xBF\n]]> & &#0; \"\n*a _b* c_\n\t\r\n中文\xF0\x9F\x98\x80";
  Styles styles;
  // The second band reaches over later lines, so runs are cut there as well.
  styles.lists[Key::size] = {{1, 5, 20}, {20, 40, 30}};
  EXPECT_TRUE(well_formed(document_part(text, {}, styles, {0})));
  EXPECT_TRUE(well_formed(style_part({}, true)));
}

// A band is a start, an end that is not included, and a value. Offsets count the source text, its
// Markdown marks and line feeds included.
Styles bands(Key key, std::vector<Band> list) {
  Styles styles;
  styles.lists[key] = std::move(list);
  return styles;
}

// For the cases where one key changes what another one writes, as leading does with size.
Styles two_keys(Key a, Band band_a, Key b, Band band_b) {
  Styles styles;
  styles.lists[a] = {band_a};
  styles.lists[b] = {band_b};
  return styles;
}

// Override form: the paragraph start spelled out, for one line "abc"
// (range 0..4 with its line feed) or a heading "# abc" (level 1).
struct OverrideCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::uint64_t> titles;
  Styles styles;
  // Only the start, up to the end of the paragraph's properties: a size band also changes the runs
  // after it, which have a test of their own.
  std::string expected_start;
};

// Once a band touches a line, its indent and sides are written even when they are zero. `sides`
// fills both left and right because the column stays centred. `style` is empty for body text.
std::string override_start(std::string_view style, std::string_view after, std::string_view line,
                           std::string_view rule, std::string_view first, std::string_view sides,
                           std::string_view jc) {
  return "<w:p><w:pPr>" + std::string(style) + R"(<w:spacing w:after=")" + std::string(after) + R"(" w:line=")" +
         std::string(line) + R"(" w:lineRule=")" + std::string(rule) + R"("/><w:ind w:firstLine=")" +
         std::string(first) + R"(" w:left=")" + std::string(sides) + R"(" w:right=")" + std::string(sides) +
         R"("/><w:jc w:val=")" + std::string(jc) + R"("/></w:pPr>)";
}

const std::string kH1 = R"(<w:pStyle w:val="Heading1"/>)";
const std::string kT = R"(<w:pStyle w:val="Title"/>)";

const OverrideCase kOverrides[] = {
    {"no band: plain form", "abc", {}, {}, std::string(kBody)},
    {"align 3 alone", "abc", {}, bands(Key::align, {{0, 4, 3}}), override_start("", "0", "537", "exact", "0", "0", "both")},
    {"align 1", "abc", {}, bands(Key::align, {{1, 2, 1}}), override_start("", "0", "537", "exact", "0", "0", "center")},
    {"align 2", "abc", {}, bands(Key::align, {{1, 2, 2}}), override_start("", "0", "537", "exact", "0", "0", "right")},
    {"align 0", "abc", {}, bands(Key::align, {{1, 2, 0}}), override_start("", "0", "537", "exact", "0", "0", "left")},
    {"align truncated", "abc", {}, bands(Key::align, {{1, 2, 1.9}}), override_start("", "0", "537", "exact", "0", "0", "center")},
    {"align past 255 is left", "abc", {}, bands(Key::align, {{1, 2, 258}}), override_start("", "0", "537", "exact", "0", "0", "left")},
    {"align 4 is left", "abc", {}, bands(Key::align, {{1, 2, 4}}), override_start("", "0", "537", "exact", "0", "0", "left")},
    {"width narrows the column", "abc", {}, bands(Key::width, {{0, 1, 600}}), override_start("", "0", "537", "exact", "0", "900", "left")},
    {"width stops 32 px short of the paper", "abc", {}, bands(Key::width, {{0, 1, 1040}}), override_start("", "0", "537", "exact", "0", "-73", "left")},
    {"size band: proportional spacing", "abc", {}, bands(Key::size, {{1, 2, 28.5}}), override_start("", "0", "444", "auto", "0", "0", "left")},
    {"leading band: exact lines of its height", "abc", {}, bands(Key::leading, {{0, 3, 2}}), override_start("", "0", "580", "exact", "0", "0", "left")},
    {"leading and size: 240ths of it", "abc", {}, two_keys(Key::leading, {0, 3, 2}, Key::size, {0, 1, 20}), override_start("", "0", "480", "auto", "0", "0", "left")},
    {"gap band", "abc", {}, bands(Key::gap, {{2, 3, 10}}), override_start("", "150", "537", "exact", "0", "0", "left")},
    {"indent counts in the body size", "abc", {}, bands(Key::indent, {{0, 4, 2}}), override_start("", "0", "537", "exact", "580", "0", "left")},
    {"indent counts in the heading's size", "# abc", {}, bands(Key::indent, {{0, 6, 2}}), override_start(kH1, "0", "740", "exact", "800", "0", "left")},
    {"heading keeps the page leading", "# abc", {}, bands(Key::align, {{0, 1, 1}}), override_start(kH1, "0", "740", "exact", "0", "0", "center")},
    {"title: its own leading and gap", "abc", {0}, bands(Key::align, {{0, 1, 3}}), override_start(kT, "318", "716", "exact", "0", "0", "both")},
    {"title with a gap band", "abc", {0}, bands(Key::gap, {{0, 1, 4}}), override_start(kT, "60", "716", "exact", "0", "0", "left")},
    {"title with a size band", "abc", {0}, bands(Key::size, {{0, 1, 30}}), override_start(kT, "318", "324", "auto", "0", "0", "left")},
    {"band on the line feed counts", "abc", {}, bands(Key::gap, {{3, 4, 2}}), override_start("", "30", "537", "exact", "0", "0", "left")},
    {"first band of the key rules", "abc", {}, bands(Key::gap, {{0, 1, 2}, {1, 2, 20}}), override_start("", "30", "537", "exact", "0", "0", "left")},
};

TEST(DocxDocument, OverrideForm) {
  for (const auto& c : kOverrides) {
    const auto found = paragraphs_of(c.text, c.titles, c.styles);
    // Stops the test when the count is wrong, because the next line reads the first paragraph.
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_TRUE(found[0].starts_with(c.expected_start)) << c.name << "\n" << found[0];
  }
}

TEST(DocxDocument, BandsOfTheNextLineStartAfterTheLineFeed) {
  // "abc" covers 0..4 with its line feed; "d" starts at 4.
  const auto found = paragraphs_of("abc\nd", {}, bands(Key::gap, {{4, 5, 2}}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], body_paragraph("abc"));
  EXPECT_TRUE(found[1].starts_with(override_start("", "30", "537", "exact", "0", "0", "left"))) << found[1];
}

TEST(DocxDocument, RuleIgnoresItsBands) {
  // A size band makes other lines switch to the override form, but a rule has no text to size and
  // stays as it was.
  EXPECT_EQ(paragraphs_of("***", {}, bands(Key::size, {{0, 3, 30}})), std::vector<std::string>{std::string(kRule)});
}

TEST(DocxDocument, SizeBandsCutRunsAndCarryTheirHalfPoints) {
  // "a中**b**c": a at 0, 中 at 1, the marks at 2..3, b at 4, marks, c at 7.
  const auto found = paragraphs_of("a中**b**c", {}, bands(Key::size, {{1, 5, 28.5}}));
  ASSERT_EQ(found.size(), 1u);
  // 28.5 px is 42.75 half-points, rounded to 43. The band 1..5 takes in 中 and the bold "b" but not
  // "c" at 7, which falls back to 29.
  const std::string run43 =
      R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:sz w:val="43"/></w:rPr><w:t xml:space="preserve">)";
  const std::string bold43 =
      R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:sz w:val="43"/></w:rPr><w:t xml:space="preserve">)";
  // One sized run is enough to make the spacing of the whole paragraph proportional, though "a"
  // and "c" keep the page's size.
  EXPECT_EQ(found[0], override_start("", "0", "444", "auto", "0", "0", "left") + run0("a") + run43 + "中" +
                          std::string(kRunEnd) + bold43 + "b" + std::string(kRunEnd) + run0("c") + "</w:p>");
}

TEST(DocxDocument, AstralCharactersCountTwoUnits) {
  // 😀 takes 0..2, so "b" is at 2 and a band over 2..3 sizes it alone.
  const auto found = paragraphs_of("\xF0\x9F\x98\x80" "bc", {}, bands(Key::size, {{2, 3, 20}}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find(R"(<w:sz w:val="30"/></w:rPr><w:t xml:space="preserve">b</w:t>)"), std::string::npos)
      << found[0];
}

TEST(DocxStyles, DefaultStyleWithoutTitles) {
  const std::string styles = style_part({}, false);
  const std::string normal =
      R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr>)"
      R"(<w:widowControl w:val="0"/><w:autoSpaceDE w:val="0"/><w:autoSpaceDN w:val="0"/><w:snapToGrid w:val="0"/>)"
      R"(<w:spacing w:before="0" w:after="0" w:line="537" w:lineRule="exact"/><w:ind w:firstLine="0"/><w:jc w:val="left"/></w:pPr>)"
      R"(<w:rPr><w:rFonts w:ascii="PingFang SC" w:hAnsi="PingFang SC" w:eastAsia="PingFang SC"/><w:sz w:val="29"/><w:szCs w:val="29"/><w:lang w:eastAsia="zh-CN"/></w:rPr></w:style>)";
  // The line is 320 twips x 1.85 = 592. Outline levels count from 0, so heading 3 has level 2.
  const std::string heading3 =
      R"(<w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:pPr>)"
      R"(<w:widowControl w:val="0"/><w:autoSpaceDE w:val="0"/><w:autoSpaceDN w:val="0"/><w:snapToGrid w:val="0"/>)"
      R"(<w:spacing w:before="0" w:after="0" w:line="592" w:lineRule="exact"/><w:ind w:firstLine="0"/><w:jc w:val="left"/><w:outlineLvl w:val="2"/></w:pPr>)"
      R"(<w:rPr><w:rFonts w:ascii="PingFang SC" w:hAnsi="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/><w:lang w:eastAsia="zh-CN"/></w:rPr></w:style>)";
  // `rfind` with position 0 can match only at the start, so this checks a prefix. The part opens
  // with its root element and, unlike the document part, has no XML declaration, as a later check
  // confirms.
  EXPECT_EQ(styles.rfind(R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)", 0), 0u);
  EXPECT_NE(styles.find(normal), std::string::npos);
  EXPECT_NE(styles.find(heading3), std::string::npos);
  for (int level = 1; level <= 6; ++level) {
    EXPECT_NE(styles.find("w:styleId=\"Heading" + std::to_string(level) + "\""), std::string::npos) << level;
  }
  // Without titles the word must not occur at all, neither as a style's id nor as its name.
  EXPECT_EQ(styles.find("Title"), std::string::npos);
  EXPECT_EQ(styles.find("<?xml"), std::string::npos);
  EXPECT_TRUE(styles.ends_with("</w:styles>"));
}

TEST(DocxStyles, TitleStyleOnlyWithTitles) {
  const std::string title =
      R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:pPr>)"
      R"(<w:widowControl w:val="0"/><w:autoSpaceDE w:val="0"/><w:autoSpaceDN w:val="0"/><w:snapToGrid w:val="0"/>)"
      R"(<w:spacing w:before="0" w:after="318" w:line="716" w:lineRule="exact"/><w:ind w:firstLine="0"/><w:jc w:val="left"/></w:pPr>)"
      R"(<w:rPr><w:rFonts w:ascii="PingFang SC" w:hAnsi="PingFang SC" w:eastAsia="PingFang SC"/><w:b/><w:sz w:val="53"/><w:szCs w:val="53"/><w:lang w:eastAsia="zh-CN"/></w:rPr></w:style></w:styles>)";
  // The expected text holds the closing tag of the part, so this also pins the title style as the
  // last one.
  EXPECT_TRUE(style_part({}, true).ends_with(title));
}

TEST(DocxStyles, PageStyleReachesEveryMeasure) {
  // Size 20, leading 2, gap 8, width 800, indent 1, justified: body 30
  // half-points on lines of 600 twips, 120 after each paragraph, a first
  // line of 300; the column plus 64 px passes A4, so the paper widens to
  // 864 px (12960 twips) with margins of 480.
  WordStyle style;
  style.size = 20;
  style.leading = 2;
  style.gap = 8;
  style.width = 800;
  style.indent = 1;
  style.align = Alignment::justify;
  const auto found = paragraphs_of("a\n# b", {}, {}, style);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].starts_with(
      R"(<w:p><w:pPr><w:spacing w:after="120" w:line="600" w:lineRule="exact"/><w:ind w:firstLine="300"/><w:jc w:val="both"/></w:pPr>)"))
      << found[0];
  // The second paragraph is the heading.
  EXPECT_EQ(found[1].find("w:ind"), std::string::npos) << "the indent is the body's";
  const std::string document = document_part("", style, {}, {});
  // The paper widens in A4's proportion: 12960 x 16838 / 11906 rounds to a height of 18329. Top
  // and bottom margins stay at 960.
  EXPECT_NE(document.find(R"(<w:pgSz w:w="12960" w:h="18329"/><w:pgMar w:top="960" w:right="480" w:bottom="960" w:left="480"/>)"),
            std::string::npos)
      << document;
  // The Normal style must carry the same measures as the body paragraphs, or text typed into the
  // file later would look different from the exported text.
  const std::string styles = style_part(style, false);
  EXPECT_NE(styles.find(R"(w:after="120" w:line="600" w:lineRule="exact"/><w:ind w:firstLine="300"/><w:jc w:val="both"/>)"),
            std::string::npos);
}

TEST(DocxLocal, PackagesTheTwoParts) {
  const std::string text = "# T\n正文 **粗** *斜*\n---";
  const std::vector<std::uint64_t> titles = {0};
  // "# T" and its line feed fill 0..4, so the band sizes 正文 at 4 and 5.
  const Styles styles = bands(Key::size, {{4, 6, 30}});
  auto package = docx_local(text, {}, styles, titles);
  ASSERT_TRUE(package.ok()) << package.error();
  const auto archive = test::read_zip(*package);
  // Both parts must come out of the archive byte for byte as the functions build them. The title
  // offset reaches the style part as well, which is why `true` is expected there.
  EXPECT_EQ(test::entry_content(archive, kDocumentPart), document_part(text, {}, styles, titles));
  EXPECT_EQ(test::entry_content(archive, kStylesPart), style_part({}, true));
}

// What the export writes, the import reads back: the package through the
// import's ZIP reader, and text within the Markdown both sides know as the
// same text.
TEST(DocxLocal, TheImportReadsItBack) {
  // No title offsets are used: a title paragraph drops its heading marks, so "# T" and "T" would
  // give the same document and the source could not be told from it.
  const std::string_view texts[] = {
      "",
      "# One\n## Two\n###### Six",
      "plain **bold** and *italic* and ***both*** 中文",
      "a\n---\nb\n\n",
      "```\ncode **stays**\n```\n    indented *too*",
      "A & B <c> \"q\" 'p' &amp;",
  };
  for (std::string_view text : texts) {
    auto package = docx_local(text, {}, {}, {});
    ASSERT_TRUE(package.ok()) << package.error();
    auto document = unzip_xml(*package, kDocumentPart);
    ASSERT_TRUE(document.ok()) << document.error();
    // The result can hold no part even when the reading went well, so both layers are checked
    // before the text is read.
    ASSERT_TRUE(document->has_value());
    EXPECT_EQ(**document, document_part(text, {}, {}, {}));
    auto markdown = docx_markdown(*package);
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    // Code lines are the sharpest case: their asterisks are plain text in the document and must
    // not return as emphasis or with added marks.
    EXPECT_EQ(*markdown, text);
  }
}

TEST(PublishXml, FilterTable) {
  struct Case {
    std::string_view name, input, expected;
  };
  // The controls that go need an explicit length of 3, since their literal starts with a zero byte
  // that would otherwise end it. U+FF01, bytes EF BC 81, begins with the same byte as U+FFFE, EF
  // BF BE, so a filter has to look at all three bytes before it drops a character.
  const Case cases[] = {
      {"markup characters", "<a href=\"x\">&</a>'", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;'"},
      {"allowed controls stay", "\t\n\r", "\t\n\r"},
      {"other controls go", std::string_view("\0\x01\x1f", 3), ""},
      {"delete and C1 stay", "\x7f\xc2\x85", "\x7f\xc2\x85"},
      {"U+FFFE and U+FFFF go, U+FFFD stays", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"other characters from EF stay", "\xEF\xBC\x81", "\xEF\xBC\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace velloma::publish
