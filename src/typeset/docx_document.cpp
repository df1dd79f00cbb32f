/*
 * Writes the document and style parts as strings. Both start from a table of prefixes computed by
 * prefixes_of, so the sizes and spacings in paragraphs and styles agree. document_part walks the
 * text with two cursors that must move together: a byte offset for slicing and a UTF-16 offset, in
 * which bands and titles are addressed. For a line of text it takes the ready prefix of the level
 * or builds the override form, then append_runs cuts the text into runs. Many constant fragments
 * are left open and fit together only in the order in which the functions append them.
 */
#include "typeset/docx_document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "typeset/docx_package.hpp"
#include "outline/manuscript_style.hpp"
#include "typeset/publish.hpp"
#include "base/utf8.hpp"
#include "typeset/xml_text.hpp"

namespace velloma::publish {

namespace {

using typography::Band;
using typography::Key;
using word_layout::Alignment;
using word_layout::Geometry;
using word_layout::half_points;
using word_layout::kBodyLevel;
using word_layout::kLevels;
using word_layout::kTitleLevel;
using word_layout::nearest;
using word_layout::twips;

constexpr std::string_view kDocumentStart =
    R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kStylesStart =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
constexpr std::string_view kStylesEnd = "</w:styles>";
constexpr std::string_view kRuleParagraph =
    R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="888888"/></w:pBdr></w:pPr></w:p>)";
// The run pieces chain as fonts, bold, italic, size, text: this one leaves w:rPr open for the
// flags, and kSizeOpen stops inside an attribute whose closing quote begins kRunTextOpen.
constexpr std::string_view kRunFonts = R"(<w:r><w:rPr><w:rFonts w:ascii="PingFang SC" w:eastAsia="PingFang SC"/>)";
constexpr std::string_view kBold = "<w:b/>";
constexpr std::string_view kItalic = "<w:i/>";
constexpr std::string_view kSizeOpen = R"(<w:sz w:val=")";
constexpr std::string_view kRunTextOpen = R"("/></w:rPr><w:t xml:space="preserve">)";
constexpr std::string_view kRunEnd = "</w:t></w:r>";
constexpr std::string_view kParagraphEnd = "</w:p>";

// The title's extra space after it, in multiples of its font size.
constexpr double kTitleGapRatio = 0.6;
constexpr double kTitleLeading = 1.35;
// Proportional line spacing counts 240ths of a line.
constexpr double kAutoLineUnits = 240;
// A width band may widen the column up to 32 px short of each page edge.
constexpr double kPaperAllowance = 64;
constexpr double kLargestAlign = 255;

// The order in which a line's bands are asked for when choosing its form.
constexpr std::array<Key, 6> kFormKeys = {Key::size, Key::leading, Key::indent, Key::align, Key::width, Key::gap};

std::string number(std::int32_t value) { return std::to_string(value); }

std::string_view justification(Alignment alignment) {
  switch (alignment) {
    case Alignment::center: return "center";
    case Alignment::right: return "right";
    case Alignment::justify: return "both";
    case Alignment::left: break;
  }
  return "left";
}

// An "align" band's value: limited to 0 to 255 and truncated; only 1 to 3
// name something other than left.
std::string_view band_justification(double value) {
  // std::clamp lets a NaN through and casting one to int is undefined, so it is caught first.
  // Otherwise 2.9 becomes 2 and reads "right", while -1 becomes 0 and 300 becomes 255, both
  // "left".
  if (std::isnan(value)) return "left";
  switch (static_cast<int>(std::clamp(value, 0.0, kLargestAlign))) {
    case 1: return "center";
    case 2: return "right";
    case 3: return "both";
    default: return "left";
  }
}

// Body paragraphs carry no reference because append_style marks Normal as the default style. The
// other ids must stay equal to those append_style writes, or paragraphs would point at styles that
// do not exist.
std::string style_reference(std::size_t level) {
  if (level == kBodyLevel) return {};
  if (level == kTitleLevel) return R"(<w:pStyle w:val="Title"/>)";
  return R"(<w:pStyle w:val="Heading)" + std::to_string(level) + R"("/>)";
}

// Space after a paragraph of the level: the title keeps some of its size.
double gap_after(const Geometry& g, std::size_t level) {
  return level == kTitleLevel ? g.gap + kTitleGapRatio * g.sizes[kTitleLevel] : g.gap;
}

std::optional<double> first_value(std::span<const Band> bands) {
  if (bands.empty()) return std::nullopt;
  return bands.front().value;
}

// What every paragraph of one export shares, formatted once.
struct Prefixes {
  Geometry geometry;
  // Borrowed, so the style must outlive the table; the override form reads leading and width from
  // it.
  const word_layout::WordStyle* style = nullptr;
  std::string_view justification;
  std::array<std::string, kLevels> references;
  std::array<std::string, kLevels> paragraph_starts;  // the plain form
  std::array<std::string, kLevels> run_starts;
  std::array<std::string, kLevels> half_points;
};

Prefixes prefixes_of(const word_layout::WordStyle& style) {
  Prefixes p;
  p.geometry = style.geometry();
  p.style = &style;
  p.justification = justification(style.align);
  const Geometry& g = p.geometry;
  for (std::size_t level = 0; level < kLevels; ++level) {
    p.references[level] = style_reference(level);
    p.half_points[level] = number(half_points(g.sizes[level]));

    std::string& paragraph = p.paragraph_starts[level];
    paragraph = "<w:p><w:pPr>" + p.references[level];
    paragraph += R"(<w:spacing w:after=")" + number(twips(gap_after(g, level))) + R"(" w:line=")" +
                 number(twips(g.heights[level])) + R"(" w:lineRule="exact"/>)";
    // Only the body is indented; the heading and title styles state a first-line indent of 0
    // themselves.
    if (level == kBodyLevel && g.indent > 0) {
      paragraph += R"(<w:ind w:firstLine=")" + number(twips(g.indent)) + R"("/>)";
    }
    paragraph += R"(<w:jc w:val=")" + std::string(p.justification) + R"("/></w:pPr>)";

    std::string& run = p.run_starts[level];
    run = std::string(kRunFonts);
    // Headings and titles are bold as a whole, which is why append_runs ignores a span's own bold
    // there.
    if (level != kBodyLevel) run += kBold;
    run += kSizeOpen;
    run += p.half_points[level];
    run += kRunTextOpen;
  }
  return p;
}

// The paragraph start of a line that some band touches: every property
// spelled out, each from the line's first band of its key when there is one.
void append_override_start(std::string& out, const Prefixes& p, const typography::Styles& styles, std::size_t level,
                           std::uint64_t from, std::uint64_t to) {
  const Geometry& g = p.geometry;
  const auto size_bands = styles.bands(Key::size, from, to);
  const double leading = first_value(styles.bands(Key::leading, from, to))
                             .value_or(level == kTitleLevel ? kTitleLeading : p.style->leading);
  // A size band anywhere makes the spacing proportional, since the exact
  // height of the level would clip the larger letters.
  const bool proportional = !size_bands.empty();
  // The two rules count in different units: a leading of 1.5 is 240 * 1.5 = 360, one and a half
  // lines, under "auto", but a length of 1.5 times the level's font size under "exact".
  const std::int32_t line = proportional ? nearest(kAutoLineUnits * leading) : twips(leading * g.sizes[level]);

  const auto gap = first_value(styles.bands(Key::gap, from, to));
  const std::int32_t after = gap ? twips(*gap) : twips(gap_after(g, level));

  // An indent band counts in font sizes of the level and applies to headings too: 2 at size 16 is
  // 32 px. Without a band only the body is indented.
  const auto indent = first_value(styles.bands(Key::indent, from, to));
  const std::int32_t first_line =
      indent ? twips(*indent * g.sizes[level]) : level == kBodyLevel ? twips(g.indent) : 0;

  // The side indents are measured from the margins and go negative when the column is wider than
  // the space between them. For a page of 800 px with margins of 80 and a band of 900, the column
  // is cut to 736 and each side gets (800 - 160 - 736) / 2 = -48, leaving 32 px to the page edge.
  const double column = first_value(styles.bands(Key::width, from, to)).value_or(p.style->width);
  const double widest = g.width - kPaperAllowance;
  const double narrowed = std::isnan(widest) ? column : std::min(column, widest);
  const std::int32_t sides = twips((g.width - 2 * g.margin_x - narrowed) / 2);

  const auto align = first_value(styles.bands(Key::align, from, to));
  const std::string_view jc = align ? band_justification(*align) : p.justification;

  // The schema fixes the order of paragraph properties: pStyle, spacing, ind, jc. Any property
  // added here has to keep to it.
  out += "<w:p><w:pPr>";
  out += p.references[level];
  out += R"(<w:spacing w:after=")" + number(after) + R"(" w:line=")" + number(line) + R"(" w:lineRule=")" +
         (proportional ? "auto" : "exact") + R"("/>)";
  out += R"(<w:ind w:firstLine=")" + number(first_line) + R"(" w:left=")" + number(sides) + R"(" w:right=")" +
         number(sides) + R"("/>)";
  out += R"(<w:jc w:val=")";
  out += jc;
  out += R"("/></w:pPr>)";
}

bool touched(const typography::Styles& styles, std::uint64_t from, std::uint64_t to) {
  return std::any_of(kFormKeys.begin(), kFormKeys.end(),
                     [&](Key key) { return !styles.bands(key, from, to).empty(); });
}

// The runs of a block's text, cut at emphasis and at size bands.
void append_runs(std::string& out, const Prefixes& p, const typography::Styles& styles, std::size_t level,
                 std::string_view text, bool verbatim, std::uint64_t start) {
  std::size_t counted = 0;          // bytes of the text whose units are in `position`
  std::uint64_t position = start;  // UTF-16 offset of byte `counted`
  for (const manuscript_style::Span& span : manuscript_style::spans(text, verbatim)) {
    if (span.to <= span.from) continue;
    // Text skipped between spans is not written but still moves the position, or later size bands
    // would hit the wrong letters. If the text starts at unit 10 and its first span is bytes 2 to
    // 4 of ASCII, the run covers units 12 to 14. Spans must ascend without overlap, since the
    // unsigned subtraction would wrap.
    position += utf8::utf16_length(text.substr(counted, span.from - counted));
    const std::string_view run = text.substr(span.from, span.to - span.from);
    const std::uint64_t units = utf8::utf16_length(run);

    std::string emphasis;
    // Other levels add kBold themselves below, so this avoids writing w:b twice.
    if (span.bold && level == kBodyLevel) emphasis += kBold;
    if (span.italic) emphasis += kItalic;
    for (const typography::SizedPart& part : typography::sized_parts(run, position, units, styles)) {
      // The ready prefix holds the level's own size and no emphasis, so it fits only when neither
      // differs. A bold span in a heading still takes it.
      if (!part.size && emphasis.empty()) {
        out += p.run_starts[level];
      } else {
        out += kRunFonts;
        if (level != kBodyLevel) out += kBold;
        out += emphasis;
        out += kSizeOpen;
        out += part.size ? number(half_points(*part.size)) : p.half_points[level];
        out += kRunTextOpen;
      }
      append_xml(out, part.text);
      out += kRunEnd;
    }
    position += units;
    counted = span.to;
  }
}

void append_style(std::string& out, const Prefixes& p, std::size_t level) {
  const Geometry& g = p.geometry;
  std::string id = "Normal";
  std::string name = "Normal";
  if (level == kTitleLevel) {
    id = name = "Title";
  } else if (level != kBodyLevel) {
    id = "Heading" + std::to_string(level);
    name = "heading " + std::to_string(level);
  }
  out += R"(<w:style w:type="paragraph")";
  // Makes this the style of paragraphs without a pStyle, which body paragraphs rely on.
  if (level == kBodyLevel) out += R"( w:default="1")";
  out += R"( w:styleId=")" + id + R"("><w:name w:val=")" + name + R"("/><w:pPr>)";
  // These switches come before spacing, and the outline level after jc, because the schema fixes
  // this order as well.
  out += R"(<w:widowControl w:val="0"/><w:autoSpaceDE w:val="0"/><w:autoSpaceDN w:val="0"/><w:snapToGrid w:val="0"/>)";
  out += R"(<w:spacing w:before="0" w:after=")" + number(twips(gap_after(g, level))) + R"(" w:line=")" +
         number(twips(g.heights[level])) + R"(" w:lineRule="exact"/>)";
  out += R"(<w:ind w:firstLine=")" + number(level == kBodyLevel ? twips(g.indent) : 0) + R"("/>)";
  out += R"(<w:jc w:val=")" + std::string(p.justification) + R"("/>)";
  // Outline levels count from zero, so Heading1 gets 0 and Heading6 gets 5; the DOCX reader adds
  // the one back.
  if (level != kBodyLevel && level != kTitleLevel) {
    out += R"(<w:outlineLvl w:val=")" + std::to_string(level - 1) + R"("/>)";
  }
  out += R"(</w:pPr><w:rPr><w:rFonts w:ascii="PingFang SC" w:hAnsi="PingFang SC" w:eastAsia="PingFang SC"/>)";
  if (level != kBodyLevel) out += kBold;
  out += R"(<w:sz w:val=")" + p.half_points[level] + R"("/><w:szCs w:val=")" + p.half_points[level] +
         R"("/><w:lang w:eastAsia="zh-CN"/></w:rPr></w:style>)";
}

}  // namespace

std::string document_part(std::string_view text, const word_layout::WordStyle& style,
                          const typography::Styles& styles, const std::vector<std::uint64_t>& titles) {
  const Prefixes p = prefixes_of(style);
  std::string out;
  out.reserve(text.size() * 2 + 4096);
  out += kDocumentStart;

  manuscript_style::Blocks blocks;
  std::uint64_t start = 0;  // UTF-16 offset of the line
  std::size_t at = 0;       // byte offset of the line
  // Every line feed ends a line and the piece after the last one is a line
  // too, so an empty text is one empty paragraph.
  while (true) {
    const std::size_t feed = text.find('\n', at);
    const std::string_view line = text.substr(at, feed == std::string_view::npos ? text.size() - at : feed - at);
    const std::uint64_t units = utf8::utf16_length(line);
    // The range takes the line feed too, also after the last line.
    const std::uint64_t end = start + units + 1;

    const manuscript_style::Block block = blocks.read(line);
    // titles has to be sorted ascending for the binary search and holds UTF-16 offsets of line
    // starts; an offset inside a line matches nothing.
    const bool title = std::binary_search(titles.begin(), titles.end(), start);
    const std::size_t level = title ? kTitleLevel : block.level;
    // A title wins over a rule: a title line that reads as a rule is written as text.
    if (!title && block.rule) {
      out += kRuleParagraph;
    } else {
      if (touched(styles, start, end)) {
        append_override_start(out, p, styles, level, start, end);
      } else {
        out += p.paragraph_starts[level];
      }
      // What precedes a block's text (indent, heading marks) is ASCII.
      const std::uint64_t text_start = start + static_cast<std::uint64_t>(block.text.data() - line.data());
      // text_start relies on block.text being a view into line, since it comes from subtracting
      // their pointers.
      append_runs(out, p, styles, level, block.text, block.verbatim, text_start);
      out += kParagraphEnd;
    }

    if (feed == std::string_view::npos) break;
    // The cursors differ as soon as text is not ASCII: after a first line of "好" the second line
    // starts at byte 4 but at unit 2.
    at = feed + 1;
    start = end;
  }

  const Geometry& g = p.geometry;
  const std::string margin_y = number(twips(g.margin_y));
  const std::string margin_x = number(twips(g.margin_x));
  // Section properties must be the last child of w:body; as the only ones, they set size and
  // margins for the whole document.
  out += R"(<w:sectPr><w:pgSz w:w=")" + number(twips(g.width)) + R"(" w:h=")" + number(twips(g.height)) + R"("/>)";
  out += R"(<w:pgMar w:top=")" + margin_y + R"(" w:right=")" + margin_x + R"(" w:bottom=")" + margin_y +
         R"(" w:left=")" + margin_x + R"("/></w:sectPr></w:body></w:document>)";
  return out;
}

std::string style_part(const word_layout::WordStyle& style, bool titled) {
  const Prefixes p = prefixes_of(style);
  std::string out(kStylesStart);
  for (std::size_t level = 0; level < kTitleLevel; ++level) append_style(out, p, level);
  if (titled) append_style(out, p, kTitleLevel);
  out += kStylesEnd;
  return out;
}

Result<std::string> docx_local(std::string_view text, const word_layout::WordStyle& style,
                               const typography::Styles& styles, const std::vector<std::uint64_t>& titles) {
  return docx_package(document_part(text, style, styles, titles), style_part(style, !titles.empty()));
}

}  // namespace velloma::publish
