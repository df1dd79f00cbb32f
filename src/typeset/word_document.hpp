// A manuscript laid out on pages for the page preview: its visible text, every
// row with its place on its page, the styled fragments of the rows, and the
// page boundaries, made once by `styled` and served one page at a time.
//
// Promised: every paragraph (a piece of the text between LFs, also an empty
// one) yields at least one row, every page holds at least one row, and there
// is always a page. A row whose bottom would pass the last usable position by
// more than 0.001 px moves to the next page; a row taller than a whole page
// stands alone on its own. Rows are broken by the platform shaper with the
// layout's fonts.
//
// Threads: `styled` runs on the caller's thread under no lock and only reads
// the cancel flag, once before each paragraph; another thread may set it to
// stop the layout. A finished `Document` is immutable and may be read from
// any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "library/typography.hpp"
#include "typeset/word_layout.hpp"
#include "typeset/word_rows.hpp"

namespace velloma::word_layout {

inline constexpr std::string_view kPreviewCancelled = "PREVIEW_CANCELLED";

class Document {
 public:
  // Lays out `text` (normalised: LF line breaks, no leading U+FEFF) in the
  // page style, with the style bands (pass empty ones when they do not
  // belong to this revision of the text), the title-line flag of the
  // manuscript's typesetting, and the cancel flag. Fails with
  // "PREVIEW_CANCELLED" when the flag is set before some paragraph, or with
  // "WORD_LINE_BREAK" when the shaper cannot break a paragraph.
  static Result<Document> styled(std::string text, const WordStyle& style, const typography::Styles& bands,
                                 bool title_line, const std::atomic<bool>& cancel);
  // The same with any cancellation check, asked once before each paragraph
  // and nowhere else.
  static Result<Document> styled(std::string text, const WordStyle& style, const typography::Styles& bands,
                                 bool title_line, const std::function<bool()>& cancelled);

  std::size_t pages() const { return page_starts_.size(); }

  // The rows of page `index`, borrowing from this document; none for an
  // index past the last page.
  std::vector<PageLine> page(std::size_t index) const;

  // The visible text of every paragraph, concatenated without separators.
  const std::string& text() const { return text_; }
  std::span<const Line> lines() const { return lines_; }
  std::span<const Fragment> fragments() const { return fragments_; }
  // For each page, the index of its first row; strictly ascending from 0.
  const std::vector<std::size_t>& page_starts() const { return page_starts_; }
  // For each page, the manuscript offset where it starts: the paragraph's
  // start when the page begins with a paragraph (a heading's "#"), else its
  // first row's.
  const std::vector<std::uint64_t>& starts() const { return starts_; }
  // For each page, the distance in the unbroken flow of rows and gaps to its
  // first row; then the height of the whole flow.
  const std::vector<double>& flow() const { return flow_; }
  const Geometry& geometry() const { return geometry_; }

 private:
  std::string text_;
  std::vector<Line> lines_;
  std::vector<Fragment> fragments_;
  std::vector<std::size_t> page_starts_;
  std::vector<std::uint64_t> starts_;
  std::vector<double> flow_;
  Geometry geometry_;
};

}  // namespace velloma::word_layout
