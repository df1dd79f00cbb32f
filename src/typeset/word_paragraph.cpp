#include "typeset/word_paragraph.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace velloma::word_layout {

namespace {

using typography::Key;

// The title line is set tighter than the body, whatever the page style says,
// and stands apart from the text below it.
constexpr double kTitleLeading = 1.35;
constexpr double kTitleGapRatio = 0.6;
// A band column may be wider than the default one, but keeps 32 px a side.
constexpr double kColumnAllowance = 64;
// Band values past the four alignments (only from an edited manifest) align
// left.
constexpr double kMaxAlignValue = 255;

Alignment alignment_of(double value) {
  if (!(value >= 0)) return Alignment::left;  // NaN too: no read value is one
  const auto index = static_cast<unsigned>(std::clamp(value, 0.0, kMaxAlignValue));
  return index < kAlignmentNames.size() ? static_cast<Alignment>(index) : Alignment::left;
}

}  // namespace

void read_paragraph(const ParagraphContext& context, manuscript_style::Blocks& blocks, std::string_view line,
                    std::uint64_t start, std::uint64_t units, std::string& visible, Paragraph& into) {
  const Geometry& g = context.geometry;
  const manuscript_style::Block block = blocks.read(line);
  const unsigned level = context.title_line && start == 0 ? static_cast<unsigned>(kTitleLevel) : block.level;
  const bool title = level == kTitleLevel;

  // The range reaches over the line's LF, so a band that covers only the
  // line break still sets the paragraph.
  const std::uint64_t range_to = start + units + 1;
  auto band = [&](Key key) -> std::optional<double> {
    const auto found = context.bands.bands(key, start, range_to);
    if (found.empty()) return std::nullopt;
    return found.front().value;
  };

  into.start = start;
  into.level = level;
  into.rule = block.rule && !title;
  const auto width = band(Key::width);
  into.column = width ? std::min(*width, g.width - kColumnAllowance) : g.width - 2 * g.margin_x;
  into.margin = (g.width - into.column) / 2;
  const auto indent = band(Key::indent);
  into.indent = indent ? *indent * g.sizes[level] : (level == kBodyLevel ? g.indent : 0);
  const auto leading = band(Key::leading);
  // The page style's leading as sent: only the geometry's heights are
  // clamped.
  into.leading = leading ? *leading : (title ? kTitleLeading : context.style.leading);
  const auto gap = band(Key::gap);
  into.gap = gap ? *gap : g.gap + (title ? kTitleGapRatio * g.sizes[kTitleLevel] : 0);
  const auto align = band(Key::align);
  into.align = align ? std::optional<Alignment>(alignment_of(*align)) : std::nullopt;

  // Heading marks and the spaces after them are ASCII: bytes are units.
  std::uint64_t source = start + (line.size() - block.text.size());
  into.content_start = source;
  into.visible_from = visible.size();
  into.segments.clear();
  into.runs.clear();
  into.styled = false;
  if (into.rule) return;

  const std::string_view content = block.text;
  std::uint64_t display = 0;
  std::size_t previous_end = 0;
  for (const manuscript_style::Span& span : manuscript_style::spans(content, block.verbatim)) {
    // The emphasis marks between spans are left out of the visible text.
    source += utf8::utf16_length(content.substr(previous_end, span.from - previous_end));
    previous_end = span.to;
    const std::string_view piece = content.substr(span.from, span.to - span.from);
    const std::uint64_t piece_units = utf8::utf16_length(piece);
    visible.append(piece);
    for (const typography::SizedPart& part : typography::sized_parts(piece, source, piece_units, context.bands)) {
      // Mostly the whole piece: its length is known.
      const std::uint64_t part_units =
          part.text.size() == piece.size() ? piece_units : utf8::utf16_length(part.text);
      into.segments.push_back({part.size, display, display + part_units, source, span.bold, span.italic});
      if (span.bold || span.italic || part.size) {
        into.runs.push_back(shaping::Run{display, part_units, static_cast<std::uint8_t>(span.bold),
                                         static_cast<std::uint8_t>(span.italic), part.size.value_or(0)});
      }
      display += part_units;
      source += part_units;
    }
  }
  const auto& segments = into.segments;
  into.styled = segments.size() >= 2 ||
                (segments.size() == 1 && (segments[0].bold || segments[0].italic || segments[0].size));
}

}  // namespace velloma::word_layout
