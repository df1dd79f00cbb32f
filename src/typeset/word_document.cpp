/*
 * Lays a manuscript out in one pass and then serves it page by page. For each paragraph `styled`
 * appends the visible text to one shared string, has the shaper break it into rows, and places
 * each row below the last, opening a page when a row does not fit. Rows refer to the text and to
 * the shared fragment list by index ranges, which `page` turns into borrowed views. Three measures
 * run side by side and must not be mixed: bytes of visible text, UTF-16 units within a paragraph,
 * and offsets into the manuscript.
 */
#include "typeset/word_document.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "outline/manuscript_style.hpp"
#include "base/utf8.hpp"
#include "typeset/word_paragraph.hpp"
#include "typeset/word_shaping.hpp"

namespace velloma::word_layout {

namespace {

// A row may pass the bottom margin by this much and stay on its page, so
// that rounding in the sum of row heights never pushes off a row that fits.
constexpr double kOvershoot = 0.001;
constexpr double kTwipsPerPx = 15;

Failure line_break_failure() { return fail(std::string(shaping::kLineBreak)); }

// Level 0 regular, the headings and the title line bold, in level order.
std::vector<shaping::Font> level_fonts(const Geometry& g) {
  std::vector<shaping::Font> fonts;
  fonts.reserve(kLevels);
  for (std::size_t level = 0; level < kLevels; ++level) fonts.emplace_back(level != kBodyLevel, g.sizes[level]);
  return fonts;
}

// The bytes of `text` from `byte` that hold the units from..to; none when
// `to` is past the end or inside a surrogate pair.
std::optional<std::size_t> byte_after_units(std::string_view text, std::size_t byte, std::uint64_t from,
                                            std::uint64_t to) {
  // Row ends are counted in UTF-16 units, but the text is sliced in bytes. In "a" followed by a
  // four-byte character, 3 units end at byte 5, while 2 units would fall inside the pair: `from`
  // steps from 1 to 3, misses `to`, and the answer is none.
  while (from < to) {
    if (byte >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t length = utf8::sequence_length(lead);
    from += length == 4 ? 2 : 1;
    byte += length;
  }
  if (from != to || byte > text.size()) return std::nullopt;
  return byte;
}

}  // namespace

Result<Document> Document::styled(std::string text, const WordStyle& style, const typography::Styles& bands,
                                  bool title_line, const std::atomic<bool>& cancel) {
  // Read without ordering: the flag is only ever set, and whoever sets it
  // decides by other means whether a finished layout is still wanted.
  return styled(std::move(text), style, bands, title_line,
                [&cancel] { return cancel.load(std::memory_order_relaxed); });
}

Result<Document> Document::styled(std::string text, const WordStyle& style, const typography::Styles& bands,
                                  bool title_line, const std::function<bool()>& cancelled) {
  Document doc;
  doc.geometry_ = style.geometry();
  const Geometry& g = doc.geometry_;
  const std::vector<shaping::Font> fonts = level_fonts(g);
  // The lowest place a row may end: on A4, 1122.53 px high with 64 px margins, about 1058.53 px.
  const double bottom = g.height - g.margin_y + kOvershoot;

  doc.text_.reserve(text.size());
  // The first page is open before any row exists. Later pages add to these three lists together,
  // and `flow_` gets one more entry at the end, so it is one longer than the others.
  doc.page_starts_ = {0};
  doc.starts_ = {0};
  doc.flow_ = {0};
  // `flow` keeps growing across page breaks, while `y` starts again at the top margin on each
  // page.
  double flow = 0;
  double y = g.margin_y;

  const ParagraphContext context{style, g, bands, title_line};
  manuscript_style::Blocks blocks;
  Paragraph paragraph;
  std::vector<std::size_t> ends;  // reused by every paragraph
  std::uint64_t start = 0;
  std::size_t at = 0;
  for (;;) {
    if (cancelled()) return fail(std::string(kPreviewCancelled));
    const std::size_t lf = text.find('\n', at);
    const std::string_view line =
        std::string_view(text).substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    const std::uint64_t units = utf8::utf16_length(line);
    read_paragraph(context, blocks, line, start, units, doc.text_, paragraph);

    // Taken after `read_paragraph`, because appending to `text_` may move its storage. The view
    // holds for the rest of this round, in which `text_` does not change.
    const std::string_view visible = std::string_view(doc.text_).substr(paragraph.visible_from);
    const unsigned level = paragraph.level;
    if (visible.empty()) {
      ends.assign(1, 0);  // one empty row; the shaper is not asked
    } else if (auto broken = fonts[level].breaks(visible, paragraph.runs, paragraph.column, paragraph.indent, ends);
               !broken) {
      return broken.failure();
    }

    const auto& segments = paragraph.segments;
    std::size_t segment = 0;  // the row's first segment
    std::uint64_t row_start = 0;
    std::size_t byte = 0;
    for (const std::size_t end : ends) {
      // Each end must lie past the previous one, or a row would hold no text. The single end of 0
      // given to an empty paragraph is the exception.
      if (end <= row_start && !visible.empty()) return line_break_failure();
      while (segment < segments.size() && segments[segment].display_end <= row_start) ++segment;
      // Maps the row's start from visible text back to the manuscript: with a segment shown from 5
      // and taken from 9, a row starting at 8 begins at 12. Without a segment left, the
      // paragraph's content start stands in.
      const std::uint64_t from = segment < segments.size()
                                     ? row_start - segments[segment].display_start + segments[segment].source
                                     : paragraph.content_start;

      // The tallest size in the row sets its height.
      double size = g.sizes[level];
      if (!paragraph.runs.empty()) {
        std::optional<double> largest;
        // A segment without a size of its own counts at the level's size. `largest` starts empty
        // rather than at that size, so that a row lying wholly in a 14 px band of 20 px text
        // shrinks to 14, while a mixed row stays at 20.
        for (std::size_t s = segment; s < segments.size() && segments[s].display_start < end; ++s) {
          const double own = segments[s].size.value_or(g.sizes[level]);
          largest = std::max(largest.value_or(own), own);
        }
        size = largest.value_or(g.sizes[level]);
      }
      // Rounded to whole twips: 17 px at a leading of 1.75 is 29.75 px or 446.25 twips, which
      // becomes 446, or 29.73 px.
      const double height = twips(size * paragraph.leading) / kTwipsPerPx;

      // The second test asks whether the current page already holds a row. Without it, a row
      // taller than the page would leave an empty page before it.
      if (y + height > bottom && doc.lines_.size() > doc.page_starts_.back()) {
        doc.page_starts_.push_back(doc.lines_.size());
        doc.starts_.push_back(row_start == 0 ? paragraph.start : from);
        doc.flow_.push_back(flow);
        y = g.margin_y;
      }

      const std::size_t runs_from = doc.fragments_.size();
      if (paragraph.styled) {
        for (std::size_t s = segment; s < segments.size() && segments[s].display_start < end; ++s) {
          const Segment& seg = segments[s];
          // Clips the segment to the row. A segment over 10..30 in a row over 20..40 gives the
          // fragment 0..10, counted from the row's start, with its source offset moved on by 10.
          const std::uint64_t first = std::max<std::uint64_t>(seg.display_start, row_start);
          const std::uint64_t last = std::min<std::uint64_t>(seg.display_end, end);
          doc.fragments_.push_back(
              {seg.size, first - row_start, last - row_start, first - seg.display_start + seg.source, seg.bold,
               seg.italic});
        }
      }

      // Continues from the row's first byte, so a paragraph is scanned once however many rows it
      // has.
      const auto row_end_byte = byte_after_units(visible, byte, row_start, end);
      if (!row_end_byte) return line_break_failure();
      Line row;
      row.layout = RowLayout{height, paragraph.margin, paragraph.indent, paragraph.align};
      row.text_from = paragraph.visible_from + byte;
      row.text_to = paragraph.visible_from + *row_end_byte;
      row.runs_from = runs_from;
      row.runs_to = doc.fragments_.size();
      row.from = from;
      row.top = y;
      row.level = level;
      row.first = row_start == 0;
      // The single row of an empty paragraph is both first and last.
      row.last = *row_end_byte == visible.size();
      row.rule = paragraph.rule;
      doc.lines_.push_back(row);

      flow += height;
      y += height;
      row_start = end;
      byte = *row_end_byte;
    }
    // Ends that stop short of the paragraph would silently lose its tail, so the layout fails
    // instead.
    if (byte != visible.size()) return line_break_failure();
    // A gap that runs past the bottom is absorbed by the next row's page
    // break test.
    flow += paragraph.gap;
    y += paragraph.gap;

    // Tested after the paragraph is laid out, so an empty text, or the empty piece after a final
    // LF, still gets its row.
    if (lf == std::string::npos) break;
    start += units + 1;
    at = lf + 1;
  }
  doc.flow_.push_back(flow);
  return doc;
}

std::vector<PageLine> Document::page(std::size_t index) const {
  std::vector<PageLine> rows;
  if (index >= page_starts_.size()) return rows;
  const std::size_t first = page_starts_[index];
  const std::size_t last = index + 1 < page_starts_.size() ? page_starts_[index + 1] : lines_.size();
  rows.reserve(last - first);
  // A view, so that `substr` borrows from the document; on the string itself it would make
  // temporaries that the returned rows would outlive.
  const std::string_view text = text_;
  for (std::size_t i = first; i < last; ++i) {
    const Line& line = lines_[i];
    rows.push_back(PageLine{line.layout,
                            text.substr(line.text_from, line.text_to - line.text_from),
                            line.from,
                            line.top,
                            line.level,
                            line.first,
                            line.last,
                            line.rule,
                            std::span<const Fragment>(fragments_).subspan(line.runs_from,
                                                                          line.runs_to - line.runs_from)});
  }
  return rows;
}

}  // namespace velloma::word_layout
