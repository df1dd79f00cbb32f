// The rows of a laid-out manuscript as the page preview draws them: where a
// row stands on its page, its visible text and the styled stretches in it.
//
// Offsets into the manuscript are UTF-16 code units of its normalised text;
// offsets of a fragment count UTF-16 units from the start of its row's text;
// lengths are px.
//
// Threads: plain values. A `PageLine` borrows from the `Document` it was cut
// from and must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "typeset/word_layout.hpp"

namespace velloma::word_layout {

// One styled stretch of one row.
struct Fragment {
  std::optional<double> size;  // from a "size" band; none: the level's size
  std::uint64_t start = 0;     // within the row's text, below `end`
  std::uint64_t end = 0;
  std::uint64_t source = 0;  // manuscript offset of the stretch's first unit
  bool bold = false;
  bool italic = false;

  bool operator==(const Fragment&) const = default;

  // {"start","end","source","bold","italic"} and "size" only when present.
  json::Json to_json() const;
};

// How one row is placed.
struct RowLayout {
  double height = 0;
  double margin = 0;  // of the centred column, from either paper edge
  double indent = 0;  // the paragraph's first-row indent; drawn on first rows only
  std::optional<Alignment> align;  // from an "align" band; none: the page style's

  bool operator==(const RowLayout&) const = default;

  // {"height","margin","indent","align"}, "align" null when absent.
  json::Json to_json() const;
};

// One row inside a `Document`: ranges into the document's visible text and
// fragment list, and the rest as in `PageLine`.
struct Line {
  RowLayout layout;
  std::size_t text_from = 0, text_to = 0;  // bytes of the visible text
  std::size_t runs_from = 0, runs_to = 0;  // indexes of the fragment list
  std::uint64_t from = 0;
  double top = 0;
  unsigned level = 0;
  bool first = false;
  bool last = false;
  bool rule = false;
};

// A row as served for one page.
struct PageLine {
  RowLayout layout;
  std::string_view text;  // without heading marks and paired emphasis marks
  std::uint64_t from = 0;  // manuscript offset of the row's first unit
  double top = 0;          // from the paper's top edge
  unsigned level = 0;      // 0 body, 1 to 6 heading, 7 title line
  bool first = false;      // first row of its paragraph
  bool last = false;       // last row of its paragraph
  bool rule = false;       // a thematic break; its text is empty
  std::span<const Fragment> runs;  // empty unless the paragraph is styled

  // {"layout","text","from","top","level","first","last","rule","runs"}.
  json::Json to_json() const;
};

}  // namespace velloma::word_layout
