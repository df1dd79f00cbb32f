/*
 * Checks the JSON reader and writers: what text is refused and at which place, and that what is
 * read can be written back without change. Most tests parse a text, write it with compact or
 * pretty, and compare the result with the text, with the library's own dump or with a second
 * parse. Others build values directly, to reach states that parse refuses, such as infinities or
 * too many levels. Errors come back as results whose text the tests compare.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velloma::json {
namespace {

TEST(Json, WritesNumbersAsTheyWereRead) {
  // The big number is 2^64 - 1, the largest unsigned 64-bit value, which a double could not hold
  // exactly; 19 and 19.0 must stay apart as integer and float.
  const std::string text = R"({"size":19,"leading":1.85,"gap":19.0,"neg":-3,"big":18446744073709551615})";
  auto value = parse(text);
  ASSERT_TRUE(value.ok()) << value.error();
  auto written = compact(*value);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, text);
  // Twice through, still the same text: a digest of it can serve as a token.
  EXPECT_EQ(*compact(*parse(*written)), text);
}

TEST(Json, KeepsKeyOrderAndIndentsByTwo) {
  auto value = parse(R"({"z":1,"a":{"k":[1,"文"]},"m":{}})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*pretty(*value), "{\n  \"z\": 1,\n  \"a\": {\n    \"k\": [\n      1,\n      \"文\"\n    ]\n  },\n  \"m\": {}\n}");
}

// The expected part need only occur somewhere in the error, so the rest of the wording may change.
struct Refusal {
  std::string_view name;
  std::string text;
  std::string expected_part;
};

// Lines and columns count from 1. In the duplicate case the second "from" fills columns 2 to 7, so
// the place given is its closing quote. Texts with a NUL byte state their length, or the literal
// would end at that byte.
const Refusal kRefusals[] = {
    {"number beyond a double", "{\"a\": 1e400}", "number overflow"},
    {"negative overflow on line 2", "[1,\n -1e999]", "line 2"},
    {"duplicate key", "{\"from\": 1,\n \"from\": 2}", "duplicate key \"from\" at line 2, column 7"},
    {"nested duplicate key", R"({"a":{"b":1,"b":1}})", "duplicate key \"b\""},
    {"syntax error has a place", "{\"a\" 1}", "line 1, column 6"},
    {"trailing text", "{} x", "line 1"},
    {"trailing text after a NUL byte", std::string("{}\0x", 4), "NUL byte at line 1, column 3"},
    {"a NUL byte inside a text", std::string("[\n\"a\0\"]", 7), "NUL byte at line 2, column 3"},
};

TEST(Json, StrictReaderRefuses) {
  for (const auto& r : kRefusals) {
    auto value = parse(r.text);
    ASSERT_FALSE(value.ok()) << r.name;
    EXPECT_NE(value.error().find(r.expected_part), std::string::npos) << r.name << ": " << value.error();
    // The library's own prefix must not reach the caller.
    EXPECT_FALSE(value.error().starts_with("[json.exception")) << r.name;
  }
}

// Keys are compared within one object only, neither with a sibling's nor with a parent's.
TEST(Json, SameKeyInSiblingObjectsIsNoDuplicate) {
  EXPECT_TRUE(parse(R"([{"a":1},{"a":2}])").ok());
  EXPECT_TRUE(parse(R"({"a":{"a":1}})").ok());
}

TEST(Json, DuplicatesMayBeAllowedWithLastWinning) {
  auto value = parse(R"({"a":1,"a":2})", {.duplicates = DuplicateKeys::last_wins});
  ASSERT_TRUE(value.ok());
  EXPECT_EQ((*value)["a"], 2);
}

TEST(Json, KeptDuplicatesLetEachReaderChooseItsRule) {
  auto value = parse(R"({"a":1,"m":{"k":1,"j":0,"k":2},"a":3})", {.duplicates = DuplicateKeys::keep});
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_TRUE(has_duplicate_keys(*value));
  EXPECT_TRUE(has_duplicate_keys((*value)["m"]));
  // Collapsing keeps a key at its first position with its last value, at every level shown: a
  // stays ahead of m but holds 3, and k stays ahead of j but holds 2.
  const Json collapsed = collapse(*value);
  EXPECT_FALSE(has_duplicate_keys(collapsed));
  EXPECT_EQ(*compact(collapsed), R"({"a":3,"m":{"k":2,"j":0}})");
}

struct FloatText {
  double value;
  std::string_view written;
};

// The first is a double the library's own writer spells with 17 digits.
const FloatText kFloats[] = {
    {30.47058, "30.47058"}, {24.0, "24.0"},   {1.85, "1.85"},     {19.333333333333332, "19.333333333333332"},
    {-0.0, "-0.0"},         {1e16, "1e+16"}, {2.5e-7, "2.5e-07"}, {5e-324, "5e-324"},
};

TEST(Json, WritesFloatsInTheShortestFormThatReadsBack) {
  for (const auto& f : kFloats) {
    const Json value = Json::array({f.value});
    auto written = compact(value);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, "[" + std::string(f.written) + "]");
    auto again = parse(*written);
    ASSERT_TRUE(again.ok()) << *written;
    // A float must keep a point or an exponent in its text; 24.0 written as 24 would come back as
    // an integer.
    EXPECT_TRUE((*again)[0].is_number_float()) << *written;
    EXPECT_EQ((*again)[0].get<double>(), f.value) << *written;
    // Zero and negative zero compare equal, so only the sign bit shows that -0.0 survived.
    EXPECT_EQ(std::signbit((*again)[0].get<double>()), std::signbit(f.value)) << *written;
  }
}

TEST(Json, WriterRefusesNumbersThatAreNotFinite) {
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    // The bad number sits in an array inside two objects, so a check of the top value alone would
    // miss it. JSON has no spelling for these numbers.
    const Json value = {{"styles", {{"size", Json::array({bad})}}}};
    auto written = compact(value);
    ASSERT_FALSE(written.ok()) << *written;
    EXPECT_EQ(written.error(), kNotFinite);
    EXPECT_FALSE(pretty(value).ok());
  }
}

// Every kind of value, nested, with texts that need escaping: the writers must
// keep the library's layout byte for byte, since stored files and tokens were
// made with it.
TEST(Json, WritersKeepTheLibraryLayout) {
  auto value = parse(R"({"a":[],"b":{},"c":[1,-2,{"d":null,"e":[true,false]}],)"
                     R"("f":"q\"\\\n\t\u0001\u007f/é𝄞","g":[1.5,{"h":-2.0}],"":[[]]})");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*compact(*value), value->dump());
  EXPECT_EQ(*pretty(*value), value->dump(2));
  EXPECT_EQ(*pretty(Json::array()), "[]");
  EXPECT_EQ(*compact(Json("x")), "\"x\"");
}

TEST(Json, WriterRefusesInvalidUtf8) {
  // The byte FF occurs nowhere in valid UTF-8; the writer must answer with an error result.
  Json value = std::string("\xFF");
  EXPECT_FALSE(compact(value).ok());
}

// Arrays and objects alternating, `levels` deep, the innermost holding 1.
std::string nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    // Closers go in at the front, so they mirror the openers: two levels give [{"k":1}].
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(Json, NestingUpToTheLimitReadsAndWritesBack) {
  const std::string text = nested(kMaxDepth);
  auto value = parse(text);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*compact(*value), text);
  auto indented = pretty(*value);
  ASSERT_TRUE(indented.ok()) << indented.error();
  EXPECT_EQ(*parse(*indented), *value);
  // Each object has a single key, so sorting changes nothing; the call shows that sorted copes
  // with the full depth.
  EXPECT_EQ(sorted(*value), *value);
}

TEST(Json, NestingPastTheLimitIsRefusedAtItsPlace) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string expected;
  };
  // The columns point at the bracket that opens level 129. In the first case 128 levels take 64
  // times 1 plus 64 times 5 characters, 384 in all, so it is at 385. In the last, the 17
  // characters before the arrays open level 1, and the 128th array bracket is at 17 + 128 = 145.
  const Case cases[] = {
      {"one level more", nested(kMaxDepth + 1), "nesting deeper than 128 levels at line 1, column 385"},
      {"arrays on the second line", "\n" + std::string(129, '[') + std::string(129, ']'),
       "nesting deeper than 128 levels at line 2, column 129"},
      // A hostile file: 30,000 levels would overflow any recursion over them.
      {"30,000 levels", R"({"version":1,"x":)" + std::string(30'000, '[') + std::string(30'000, ']') + "}",
       "nesting deeper than 128 levels at line 1, column 145"},
  };
  for (const auto& c : cases) {
    for (auto duplicates : {DuplicateKeys::refuse, DuplicateKeys::keep}) {
      auto value = parse(c.text, {.duplicates = duplicates});
      ASSERT_FALSE(value.ok()) << c.name;
      EXPECT_EQ(value.error(), c.expected) << c.name;
    }
  }
}

TEST(Json, WritersRefuseWhatNoReaderWouldTake) {
  // Built by hand, since parse would refuse a text this deep. Each round wraps the value in one
  // more array, ending one level past the limit.
  Json value = 1;
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  EXPECT_EQ(compact(value).error(), kTooDeep);
  EXPECT_EQ(pretty(value).error(), kTooDeep);
  EXPECT_TRUE(compact(value[0]).ok()) << "one level less";
}

}  // namespace
}  // namespace velloma::json
