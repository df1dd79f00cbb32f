#include "json.hpp"

#include <gtest/gtest.h>

namespace velloma::json {
namespace {

TEST(Json, WritesNumbersAsTheyWereRead) {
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

struct Refusal {
  std::string_view name;
  std::string text;
  std::string expected_part;
};

const Refusal kRefusals[] = {
    {"number beyond a double", "{\"a\": 1e400}", "number overflow"},
    {"negative overflow on line 2", "[1,\n -1e999]", "line 2"},
    {"duplicate key", "{\"from\": 1,\n \"from\": 2}", "duplicate key \"from\" at line 2, column 7"},
    {"nested duplicate key", R"({"a":{"b":1,"b":1}})", "duplicate key \"b\""},
    {"syntax error has a place", "{\"a\" 1}", "line 1, column 6"},
    {"trailing text", "{} x", "line 1"},
};

TEST(Json, StrictReaderRefuses) {
  for (const auto& r : kRefusals) {
    auto value = parse(r.text);
    ASSERT_FALSE(value.ok()) << r.name;
    EXPECT_NE(value.error().find(r.expected_part), std::string::npos) << r.name << ": " << value.error();
    EXPECT_FALSE(value.error().starts_with("[json.exception")) << r.name;
  }
}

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
  const Json collapsed = collapse(*value);
  EXPECT_FALSE(has_duplicate_keys(collapsed));
  EXPECT_EQ(*compact(collapsed), R"({"a":3,"m":{"k":2,"j":0}})");
}

TEST(Json, WriterRefusesInvalidUtf8) {
  Json value = std::string("\xFF");
  EXPECT_FALSE(compact(value).ok());
}

}  // namespace
}  // namespace velloma::json
