/*
 * Reads the page style from JSON and derives the page geometry from it. Reading checks form and
 * types but not ranges, so a style can hold any number; `geometry` clamps its own copies and
 * leaves the style as it was. Lengths are then rounded to the units of a word-processor document,
 * half points for font sizes and twips for most others, and turned back into px. All that rounding
 * goes through `nearest`, which also keeps the results within 32 bits.
 */
#include "typeset/word_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_read.hpp"

namespace velloma::word_layout {

namespace {

constexpr std::string_view kExpectedAlignment = "enum Alignment";
constexpr std::string_view kExpectedStyle = "struct WordStyle";
constexpr std::string_view kExpectedOneKey = "map with a single key";
constexpr std::string_view kExpectedUnit = "unit variant";

// The ranges the geometry lays out; the style bands of the same names share
// them.
constexpr double kMinSize = 14, kMaxSize = 34;
constexpr double kMinLeading = 1.3, kMaxLeading = 2.8;
constexpr double kMinGap = 0, kMaxGap = 32;
constexpr double kMinWidth = 400, kMaxWidth = 1040;
// In em of the body size, unlike gap and width, which are px.
constexpr double kMinIndent = 0, kMaxIndent = 3;

// Heading sizes relative to the body; level 6 equals the body.
constexpr std::array<double, 7> kLevelRatios = {1.0, 1.4, 1.2, 1.14, 1.08, 1.04, 1.0};
constexpr double kTitleRatio = 1.85;
constexpr double kTitleLeading = 1.35;

constexpr std::int32_t kA4WidthTwips = 11906;
constexpr std::int32_t kA4HeightTwips = 16838;
constexpr double kMarginY = 64;
// The column plus this much must fit the paper; past A4 it keeps 32 px a side.
constexpr double kPaperAllowance = 64;

// At 96 px to the inch, a px is 15 twips (1440 to the inch) or 1.5 half points (144 to the inch).
constexpr double kTwipsPerPx = 15;
constexpr double kHalfPointsPerPx = 1.5;

// Converting a double outside the target's range is undefined, so the limits are applied first:
// 3e9 becomes 2147483647. NaN is tested on its own because it fails both comparisons.
std::int32_t saturate(double rounded) {
  if (std::isnan(rounded)) return 0;
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

// The position in `kAlignmentNames` is the enumerator's value, so names and enumerators must keep
// the same order. The match is exact, including case.
Result<Alignment> alignment_named(std::string_view text) {
  for (std::size_t i = 0; i < kAlignmentNames.size(); ++i) {
    if (kAlignmentNames[i] == text) return static_cast<Alignment>(i);
  }
  return fail(json_read::unknown_variant(text, {"left", "center", "right", "justify"}));
}

// One numeric field of the style, read into place.
Result<void> read_number(const json::Json& value, double& into) {
  auto number = json_read::f64(value);
  if (!number) return number.failure();
  into = *number;
  return {};
}

// The order is also that of the array form and of the cases in `read_field`, so all must change
// together: ["left", 18] sets alignment and size.
constexpr std::array<std::string_view, 6> kFieldNames = {"align", "size", "leading", "gap", "width", "indent"};

// The field of the declared order at `index`, read into place.
Result<void> read_field(WordStyle& style, std::size_t index, const json::Json& value) {
  switch (index) {
    case 0: {
      auto align = read_alignment(value);
      if (!align) return align.failure();
      style.align = *align;
      return {};
    }
    case 1: return read_number(value, style.size);
    case 2: return read_number(value, style.leading);
    case 3: return read_number(value, style.gap);
    case 4: return read_number(value, style.width);
    // Takes index 5. `WordStyle::read` lets no higher index through.
    default: return read_number(value, style.indent);
  }
}

}  // namespace

std::string_view name(Alignment alignment) { return kAlignmentNames[static_cast<std::size_t>(alignment)]; }

// Writes the plain string form, which `read_alignment` takes back.
json::Json to_json(Alignment alignment) { return std::string(name(alignment)); }

// Takes the name either as a string, "center", or as the only key of an object with a null value,
// {"center": null}.
Result<Alignment> read_alignment(const json::Json& value) {
  if (value.is_string()) return alignment_named(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return fail(json_read::invalid_value(value, kExpectedOneKey));
    const auto only = value.begin();
    auto alignment = alignment_named(only.key());
    if (!alignment) return alignment;
    if (!only.value().is_null()) return fail(json_read::invalid_type(only.value(), kExpectedUnit));
    return alignment;
  }
  return fail(json_read::invalid_type(value, kExpectedAlignment));
}

Result<WordStyle> WordStyle::read(const json::Json& value) {
  // Starts from the defaults, so missing keys and a short array leave the remaining fields at
  // theirs.
  WordStyle style;
  if (value.is_object()) {
    // Members are walked rather than looked up, so that a known key given
    // twice is refused also in a value parsed with repeated keys kept.
    std::array<bool, kFieldNames.size()> seen{};
    for (const auto& [key, member] : value.items()) {
      const auto at = std::find(kFieldNames.begin(), kFieldNames.end(), key);
      // Unknown keys are skipped before the duplicate check, so repeating one is no failure.
      if (at == kFieldNames.end()) continue;
      const auto index = static_cast<std::size_t>(at - kFieldNames.begin());
      if (seen[index]) return fail(json_read::duplicate_field(key));
      seen[index] = true;
      if (auto read = read_field(style, index, member); !read) return read.failure();
    }
    return style;
  }
  if (value.is_array()) {
    if (value.size() > kFieldNames.size()) {
      return fail(json_read::invalid_length(value.size(), json_read::kExpectedFewer));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(style, i, value[i]); !read) return read.failure();
    }
    return style;
  }
  return fail(json_read::invalid_type(value, kExpectedStyle));
}

// Null means that no style is given, which is kept apart from an object without members: that
// yields a style of defaults.
Result<std::optional<WordStyle>> WordStyle::read_optional(const json::Json& value) {
  if (value.is_null()) return std::optional<WordStyle>();
  auto style = read(value);
  if (!style) return style.failure();
  return std::optional<WordStyle>(*style);
}

// `std::round` takes halves away from zero: 25.5 becomes 26 and -25.5 becomes -26.
std::int32_t nearest(double value) { return saturate(std::round(value)); }

std::int32_t twips(double px) { return nearest(kTwipsPerPx * px); }

std::int32_t half_points(double px) { return nearest(kHalfPointsPerPx * px); }

Geometry WordStyle::geometry() const {
  const double s = std::clamp(size, kMinSize, kMaxSize);
  const double l = std::clamp(leading, kMinLeading, kMaxLeading);
  const double w = std::clamp(width, kMinWidth, kMaxWidth);
  const double g = std::clamp(gap, kMinGap, kMaxGap);
  const double i = std::clamp(indent, kMinIndent, kMaxIndent);

  Geometry out;
  for (std::size_t level = 0; level < kLevelRatios.size(); ++level) {
    // Snaps to half points: at a body size of 17, level 1 is 23.8 px or 35.7 half points, which
    // becomes 36, or 24 px.
    out.sizes[level] = half_points(kLevelRatios[level] * s) / kHalfPointsPerPx;
    // Built on the snapped size, so that the height belongs to the size in use rather than the one
    // asked for.
    out.heights[level] = twips(out.sizes[level] * l) / kTwipsPerPx;
  }
  out.sizes[kTitleLevel] = half_points(s * kTitleRatio) / kHalfPointsPerPx;
  // The title line has its own fixed leading and ignores the style's.
  out.heights[kTitleLevel] = twips(kTitleLeading * out.sizes[kTitleLevel]) / kTwipsPerPx;

  // Paper: A4 until the column plus its allowance outgrows it, then wider in
  // the same proportion.
  const std::int64_t paper = std::max(twips(kPaperAllowance + w), kA4WidthTwips);
  // A4 holds up to a column of about 729.7 px. The widest, 1040 px, needs 1104 px or 16560 twips
  // of paper, and its height grows to 23420 twips, about 1561.3 px.
  out.width = static_cast<double>(paper) / kTwipsPerPx;
  out.height = std::round(static_cast<double>(paper) * kA4HeightTwips / kA4WidthTwips) / kTwipsPerPx;
  // Integer halving: an odd twip of slack goes to the column, not the margins.
  out.margin_x = static_cast<double>((paper - twips(w)) / 2) / kTwipsPerPx;
  out.margin_y = kMarginY;
  out.gap = twips(g) / kTwipsPerPx;
  // Multiplies the snapped body size: 17 px snaps to 17.33, so an indent of 2 is 520 twips or
  // 34.67 px.
  out.indent = twips(i * out.sizes[kBodyLevel]) / kTwipsPerPx;
  return out;
}

json::Json Geometry::to_json() const {
  // Keeps level order in both lists, so the same index in "sizes" and "heights" means the same
  // level.
  auto floats = [](const std::array<double, kLevels>& values) {
    json::Json list = json::Json::array();
    for (double v : values) list.push_back(v);
    return list;
  };
  json::Json out = json::Json::object();
  out["width"] = width;
  out["height"] = height;
  out["marginX"] = margin_x;
  out["marginY"] = margin_y;
  out["sizes"] = floats(sizes);
  out["heights"] = floats(heights);
  out["gap"] = gap;
  out["indent"] = indent;
  return out;
}

}  // namespace velloma::word_layout
