/*
 * Pins the exact JSON text of a page line. Whole strings are compared, so key order, number format
 * and left-out fields are checked together.
 */
#include "typeset/word_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloma::word_layout {
namespace {

// A failed write is recorded and gives an empty string, so the caller's comparison fails as well.
std::string compact(const json::Json& value) {
  auto written = json::compact(value);
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? *written : std::string();
}

TEST(PageLineJson, WritesEveryFieldInOrderWithFloatsAsFloats) {
  const std::vector<Fragment> runs = {
      {std::nullopt, 0, 2, 7, false, false},
      {30.0, 2, 3, 11, true, true},
  };
  const PageLine line{RowLayout{55.53333333333333, 32, 0, Alignment::justify}, "a b", 7, 64, 0, true, false, false,
                      runs};
  // The whole-number margin 32 must come out as 32.0, while from stays the integer 7. The first
  // run has no size, so its key is left out.
  EXPECT_EQ(compact(line.to_json()),
            R"({"layout":{"height":55.53333333333333,"margin":32.0,"indent":0.0,"align":"justify"},)"
            R"("text":"a b","from":7,"top":64.0,"level":0,"first":true,"last":false,"rule":false,)"
            R"("runs":[{"start":0,"end":2,"source":7,"bold":false,"italic":false},)"
            R"({"start":2,"end":3,"source":11,"bold":true,"italic":true,"size":30.0}]})");
}

TEST(PageLineJson, AnUnalignedRuleHasNullAlignAndNoRuns) {
  // A missing alignment is written as null, unlike a missing run size.
  const PageLine rule{RowLayout{35.8, 36.86666666666667, 0, std::nullopt}, "", 12, 99.8, 0, true, true, true, {}};
  EXPECT_EQ(compact(rule.to_json()),
            R"({"layout":{"height":35.8,"margin":36.86666666666667,"indent":0.0,"align":null},)"
            R"("text":"","from":12,"top":99.8,"level":0,"first":true,"last":true,"rule":true,"runs":[]})");
}

}  // namespace
}  // namespace velloma::word_layout
