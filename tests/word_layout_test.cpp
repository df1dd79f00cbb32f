/*
 * Checks the page geometry worked out from a style and the reading of styles from JSON. `parsed`
 * and `style_of` turn literal text into a `WordStyle`, whose `geometry` clamps the values and
 * snaps them to the units of a Word file. Reading itself keeps values as sent, so limits show up
 * only in the geometry tests. Doubles are compared exactly, because each measure must be the
 * nearest double to a whole number of twips or half-points.
 */
#include "typeset/word_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velloma::word_layout {
namespace {

using json::Json;

// Repeated keys are kept so that they reach `WordStyle::read`, which has to refuse them. If the
// parser dropped or rejected them, the repeated-key case would not test the reader. On a parse
// failure the test is marked failed and a null value is returned.
Json parsed(std::string_view text) {
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  EXPECT_TRUE(value.ok()) << text << ": " << value.error();
  return value.ok() ? *value : Json();
}

WordStyle style_of(std::string_view text) {
  auto style = WordStyle::read(parsed(text));
  EXPECT_TRUE(style.ok()) << text << ": " << style.error();
  return style.ok() ? *style : WordStyle{};
}

TEST(Geometry, DefaultStyleGivesTheKnownFigures) {
  const Geometry g = WordStyle{}.geometry();
  EXPECT_EQ(g.width, 793.7333333333333);
  EXPECT_EQ(g.height, 1122.5333333333333);
  EXPECT_EQ(g.margin_x, 36.86666666666667);
  EXPECT_EQ(g.margin_y, 64);
  // Sizes are whole half-points, 1.5 to the pixel: the body's 19.333 is 29 of them. The lengths
  // above are whole twips, with the paper at 11906 by 16838 and the side margin at (11906 - 10800)
  // / 2 = 553.
  const std::array<double, kLevels> sizes = {19.333333333333332, 26.666666666666668, 22.666666666666668,
                                             21.333333333333332, 20.666666666666668, 20,
                                             19.333333333333332, 35.333333333333336};
  // The body row: 15 x (19.333... x 1.85) is 536.5, which rounds away from
  // zero to 537 twips (35.8), not to the even 536.
  const std::array<double, kLevels> heights = {35.8, 49.333333333333336, 41.93333333333333, 39.46666666666667,
                                               38.266666666666666, 37, 35.8, 47.733333333333334};
  EXPECT_EQ(g.sizes, sizes);
  EXPECT_EQ(g.heights, heights);
  EXPECT_EQ(g.gap, 0);
  EXPECT_EQ(g.indent, 0);
}

TEST(Geometry, IsWrittenCompactlyWithFloatsInTableOrder) {
  // The whole string is compared, so both the order of the keys and the ".0" on whole numbers are
  // part of the format.
  auto written = json::compact(WordStyle{}.geometry().to_json());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written,
            R"({"width":793.7333333333333,"height":1122.5333333333333,"marginX":36.86666666666667,"marginY":64.0,)"
            R"("sizes":[19.333333333333332,26.666666666666668,22.666666666666668,21.333333333333332,)"
            R"(20.666666666666668,20.0,19.333333333333332,35.333333333333336],)"
            R"("heights":[35.8,49.333333333333336,41.93333333333333,39.46666666666667,38.266666666666666,37.0,)"
            R"(35.8,47.733333333333334],"gap":0.0,"indent":0.0})");
}

struct Measure {
  std::string_view pointer;  // into the geometry's JSON form
  double expected;
};

struct GeometryCase {
  std::string_view name;
  std::string_view style;
  std::vector<Measure> measures;
};

// The paper must hold the column and 32 px on each side. A width of 729 needs 793, just under A4's
// 793.73, while 730 needs 794, so the paper widens and its height grows in proportion.
// Out-of-range input is clamped first: width 100 counts as 400, and leading 5 as 2.8, giving 14 x
// 2.8 = 39.2. The title row keeps 1.35 times its size whatever the leading: 26 x 1.35 = 35.1 px is
// 526.5 twips, rounded to 527, or 35.133 px.
const GeometryCase kGeometries[] = {
    {"width 729 still fits A4", R"({"width":729})", {{"/width", 793.7333333333333}, {"/marginX", 32.333333333333336}}},
    {"width 730 widens the paper",
     R"({"width":730})",
     {{"/width", 794}, {"/height", 1122.9333333333334}, {"/marginX", 32}}},
    {"width 740", R"({"width":740})", {{"/width", 804}, {"/height", 1137.0666666666666}, {"/marginX", 32}}},
    {"narrow column and tall leading are clamped",
     R"({"size":14,"width":100,"leading":5})",
     {{"/width", 793.7333333333333}, {"/marginX", 196.86666666666667}, {"/heights/0", 39.2}}},
    {"indent in body sizes", R"({"indent":1.5})", {{"/indent", 29}}},
    {"gap snapped to twips", R"({"gap":12.34})", {{"/gap", 12.333333333333334}}},
    {"gap clamped", R"({"gap":40})", {{"/gap", 32}}},
    {"small size clamped", R"({"size":10})", {{"/sizes/0", 14}}},
    {"large size clamped", R"({"size":40})", {{"/sizes/0", 34}}},
    {"negative values clamped to the floor", R"({"gap":-5,"indent":-1})", {{"/gap", 0}, {"/indent", 0}}},
    {"smallest type on the widest column",
     R"({"size":14,"leading":1.3,"width":1040,"indent":2,"gap":10})",
     {{"/width", 1104},
      {"/height", 1561.3333333333333},
      {"/marginX", 32},
      {"/sizes/0", 14},
      {"/heights/0", 18.2},
      {"/sizes/7", 26},
      {"/heights/7", 35.13333333333333},
      {"/indent", 28},
      {"/gap", 10}}},
};

TEST(Geometry, WorkedFigures) {
  for (const auto& c : kGeometries) {
    const Json g = style_of(c.style).geometry().to_json();
    for (const auto& m : c.measures) {
      const double measured = g.at(Json::json_pointer(std::string(m.pointer))).get<double>();
      EXPECT_EQ(measured, m.expected) << c.name << " " << m.pointer;
    }
  }
}

// A consumer in twips or half-points (the DOCX writer) must get whole numbers
// back from every measure, whatever the style.
TEST(Geometry, EveryMeasureIsWholeTwipsOrHalfPoints) {
  const char* styles[] = {"{}", R"({"size":23.7,"leading":1.77,"width":913.3,"gap":7.77,"indent":0.3})",
                          R"({"size":33.9,"leading":2.79,"width":1039.99})", R"({"width":401.03,"size":14.01})"};
  for (const char* text : styles) {
    const Geometry g = style_of(text).geometry();
    // Converts to twips and back and asks for the identical double, so a measure that is merely
    // close to a whole twip fails.
    auto whole_twips = [](double px) { return static_cast<double>(twips(px)) / 15 == px; };
    for (double length : {g.width, g.height, g.margin_x, g.margin_y, g.gap, g.indent}) {
      EXPECT_TRUE(whole_twips(length)) << text << " " << length;
    }
    for (std::size_t level = 0; level < kLevels; ++level) {
      EXPECT_TRUE(whole_twips(g.heights[level])) << text << " level " << level;
      EXPECT_EQ(static_cast<double>(half_points(g.sizes[level])) / 1.5, g.sizes[level]) << text << " level " << level;
    }
    // The text column is the clamped width, or one twip wider.
    const std::int32_t slack = twips(g.width - 2 * g.margin_x) - twips(std::clamp(style_of(text).width, 400.0, 1040.0));
    EXPECT_TRUE(slack == 0 || slack == 1) << text;
  }
}

// Converting a double that does not fit an `int32_t` is undefined behaviour in C++, so huge and
// infinite values must be held at the ends of the range and NaN mapped to 0 before the cast.
TEST(Conversions, RoundHalfAwayFromZeroAndSaturate) {
  EXPECT_EQ(half_points(3.0), 5);  // 4.5: to even would give 4
  EXPECT_EQ(half_points(-3.0), -5);
  EXPECT_EQ(half_points(1.0), 2);
  EXPECT_EQ(twips(0.1), 2);  // 1.5000000000000002
  EXPECT_EQ(twips(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(twips(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(twips(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(twips(std::numeric_limits<double>::quiet_NaN()), 0);
}

struct StyleCase {
  std::string_view name;
  std::string_view text;
  WordStyle expected;
};

// Fields not named in `expected` hold their defaults, so a partial object or array must leave the
// rest as they were. The array form is positional: alignment, size, leading, gap, width, indent.
const StyleCase kStyles[] = {
    {"empty object", "{}", {}},
    {"empty array", "[]", {}},
    {"unknown keys ignored", R"({"size":20,"note":1})", {.size = 20}},
    {"integers are floats", R"({"leading":2,"width":800,"gap":3,"indent":1})",
     {.leading = 2, .gap = 3, .width = 800, .indent = 1}},
    {"array fills in declared order", R"(["center",16])", {.align = Alignment::center, .size = 16}},
    {"full array", R"(["justify",20,2.0,4,900,0.5])",
     {.align = Alignment::justify, .size = 20, .leading = 2, .gap = 4, .width = 900, .indent = 0.5}},
    {"alignment as a one-key object", R"({"align":{"right":null}})", {.align = Alignment::right}},
    {"values kept unclamped", R"({"size":100,"leading":0.5})", {.size = 100, .leading = 0.5}},
};

TEST(WordStyleReading, Accepts) {
  for (const auto& c : kStyles) {
    auto style = WordStyle::read(parsed(c.text));
    ASSERT_TRUE(style.ok()) << c.name << ": " << style.error();
    EXPECT_EQ(*style, c.expected) << c.name;
  }
}

struct Refusal {
  std::string_view name;
  std::string_view text;
  std::string_view message;
};

// Each `message` need only occur somewhere in the error, so text around it may change. An explicit
// null is refused where a missing key would take the default. A seventh array element is one more
// than the style has fields. In the object form of an alignment only null may follow the name, so
// `{"left":1}` fails.
const Refusal kStyleRefusals[] = {
    {"null size", R"({"size":null})", "invalid type: null, expected f64"},
    {"text size", R"({"size":"19"})", "invalid type: string \"19\", expected f64"},
    {"unknown alignment", R"({"align":"middle"})",
     "unknown variant `middle`, expected one of `left`, `center`, `right`, `justify`"},
    {"array must start with the alignment", "[19]", "invalid type: integer `19`, expected enum Alignment"},
    {"seven elements", R"(["left",19,1.85,0,720,0,1])", "invalid length 7, expected fewer elements in array"},
    {"a string is no style", R"("left")", "invalid type: string \"left\", expected struct WordStyle"},
    {"null is no style", "null", "invalid type: null, expected struct WordStyle"},
    {"alignment object with a value", R"({"align":{"left":1}})", "invalid type: integer `1`, expected unit variant"},
    {"alignment object with two keys", R"({"align":{"left":null,"right":null}})",
     "invalid value: map, expected map with a single key"},
    {"alignment object with an unknown name", R"({"align":{"top":null}})", "unknown variant `top`"},
    {"repeated key", R"({"size":20,"size":21})", "duplicate field `size`"},
};

TEST(WordStyleReading, Refuses) {
  for (const auto& r : kStyleRefusals) {
    auto style = WordStyle::read(parsed(r.text));
    ASSERT_FALSE(style.ok()) << r.name;
    EXPECT_NE(style.error().find(r.message), std::string::npos) << r.name << ": " << style.error();
  }
}

TEST(WordStyleReading, RefusesNumbersThatAreNotFinite) {
  // The strict parser never yields one; a value built in code may.
  Json value = {{"width", std::numeric_limits<double>::infinity()}};
  auto style = WordStyle::read(value);
  ASSERT_FALSE(style.ok());
  EXPECT_NE(style.error().find("expected a finite number"), std::string::npos) << style.error();
  // 1e400 is beyond the largest double, about 1.8e308, and the parser refuses it instead of giving
  // infinity.
  EXPECT_FALSE(json::parse(R"({"width":1e400})").ok());
}

TEST(WordStyleReading, NullMeansNoStyleWhereOptional) {
  // Success with an empty optional means that no style was given, which differs from an error.
  // `read` refuses the same null, and a wrong type such as 3 is an error here as well.
  auto none = WordStyle::read_optional(Json(nullptr));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto some = WordStyle::read_optional(parsed(R"({"size":21})"));
  ASSERT_TRUE(some.ok());
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->size, 21);
  EXPECT_FALSE(WordStyle::read_optional(Json(3)).ok());
}

TEST(AlignmentJson, WritesNamesThatReadBack) {
  for (Alignment a : {Alignment::left, Alignment::center, Alignment::right, Alignment::justify}) {
    const Json written = to_json(a);
    ASSERT_TRUE(written.is_string());
    // The enumerator's value is the index into `kAlignmentNames`, so the two must keep the same
    // order. Reading the name back would catch a mismatch between writer and reader. A bare number
    // is not accepted as an alignment in JSON.
    EXPECT_EQ(written.get<std::string>(), kAlignmentNames[static_cast<std::size_t>(a)]);
    auto back = read_alignment(written);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, a);
  }
  EXPECT_FALSE(read_alignment(Json(1)).ok());
}

}  // namespace
}  // namespace velloma::word_layout
