// The page style and the page geometry derived from it.
//
// A `WordStyle` holds the writer's typesetting defaults exactly as the page
// sent them; only `geometry` clamps them to the ranges it can lay out. The
// geometry measures every length in whole twips (1/15 px) and every font size
// in whole half-points (1/1.5 px), so that the preview and a DOCX file made
// from the same style measure the same: multiplying a length by 15 (a size by
// 1.5) and rounding gives the integer back exactly.
//
// Rounding is to the nearest integer with halves away from zero, never to
// even, and a product a x b x c is evaluated left to right; the figures of
// the default style depend on both.
//
// The paginated layout built on this geometry is `Document` (word_document.hpp),
// with its rows (word_rows.hpp), its paragraphs (word_paragraph.hpp) and the
// platform shaper (word_shaping.hpp).
//
// Threads: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::word_layout {

// The index is also the value of an "align" style band.
enum class Alignment : std::uint8_t { left, center, right, justify };

inline constexpr std::array<std::string_view, 4> kAlignmentNames = {"left", "center", "right", "justify"};

std::string_view name(Alignment alignment);
json::Json to_json(Alignment alignment);
// A name as a string, or an object whose only key is a name and whose value
// is null.
Result<Alignment> read_alignment(const json::Json& value);

// Paragraph levels index the eight sizes and heights of a geometry.
inline constexpr std::size_t kBodyLevel = 0;
inline constexpr std::size_t kTitleLevel = 7;
inline constexpr std::size_t kLevels = 8;

// Derived measures in px.
struct Geometry {
  double width = 0;      // paper
  double height = 0;     // paper, in A4 proportion to the width
  double margin_x = 0;   // left and right margin of the default text column
  double margin_y = 64;  // top and bottom margin
  std::array<double, kLevels> sizes{};
  std::array<double, kLevels> heights{};
  double gap = 0;     // space after a paragraph
  double indent = 0;  // first-line indent of body paragraphs

  bool operator==(const Geometry&) const = default;

  // {"width","height","marginX","marginY","sizes","heights","gap","indent"},
  // every number a float.
  json::Json to_json() const;
};

// The page style. Fields in their declared order, which the array form of
// the JSON reader follows.
struct WordStyle {
  Alignment align = Alignment::left;
  double size = 19;       // body font size, px
  double leading = 1.85;  // row height as a multiple of the font size
  double gap = 0;         // space after each paragraph, px
  double width = 720;     // text column width, px
  double indent = 0;      // first-line indent in multiples of the body size

  bool operator==(const WordStyle&) const = default;

  // An object with any subset of the six keys (others ignored, a known key at
  // most once), or an array [align, size, leading, gap, width, indent] whose
  // missing trailing elements keep their defaults.
  static Result<WordStyle> read(const json::Json& value);
  // For an optional argument: JSON null means that no style was sent.
  static Result<std::optional<WordStyle>> read_optional(const json::Json& value);

  Geometry geometry() const;
};

// Pixels to twips and to half-points: the nearest integer, halves away from
// zero, saturating at the ends of the signed 32-bit range (NaN gives 0).
std::int32_t twips(double px);
std::int32_t half_points(double px);
// The same rounding for a number that is no length.
std::int32_t nearest(double value);

}  // namespace velloma::word_layout
