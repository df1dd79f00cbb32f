/*
 * Checks the typesetting model by itself, with no files or library: bands of values over UTF-16
 * offsets, and the stored entries that hold them. The first half covers validity against a text,
 * range queries, joining and cutting a text into sized slices. The second half covers the JSON
 * forms of styles, entries and the map from path to entry. Those forms carry weight because a
 * token is the digest of an entry's compact JSON, so a change in how entries are written changes
 * their tokens.
 */
#include "library/typography.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/utf8.hpp"

namespace velloma::typography {
namespace {

using json::Json;

// Repeated keys are kept, so that the readers meet every occurrence and apply
// their own rule, as they must for a manifest parsed that way.
Json parsed(std::string_view text) {
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  // ASSERT works only in functions that return void. The helpers record the failure with EXPECT
  // and return a default value, so that a bad literal fails its test without a missing result
  // being dereferenced.
  EXPECT_TRUE(value.ok()) << text << ": " << value.error();
  return value.ok() ? *value : Json();
}

Styles styles_of(std::string_view text) {
  auto styles = Styles::read(parsed(text));
  EXPECT_TRUE(styles.ok()) << text << ": " << styles.error();
  return styles.ok() ? *styles : Styles{};
}

std::string compact(const Json& value) {
  auto written = json::compact(value);
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? *written : std::string();
}

const std::string kEmptyRevision = digest::hex("");

// ---------------------------------------------------------------------------
// Validity

struct ValidityCase {
  std::string_view name;
  std::string_view text;
  std::string_view styles;
  bool valid;
};

// "a𝄞b": a at 0, the astral character at 1..3, b at 3, length 4.
const ValidityCase kValidity[] = {
    {"no keys, no text", "", "{}", true},
    {"only an empty list", "abc", R"({"align":[]})", true},
    {"band over the whole text", "abc", R"({"size":[[0,3,20]]})", true},
    {"band past the end", "abc", R"({"size":[[0,4,20]]})", false},
    {"band wholly past the end", "abc", R"({"size":[[3,5,20]]})", false},
    {"touching bands", "abc", R"({"size":[[0,1,20],[1,3,20]]})", true},
    {"overlapping bands", "abc", R"({"size":[[0,2,20],[1,3,20]]})", false},
    {"descending bands", "abc", R"({"size":[[2,3,20],[0,1,20]]})", false},
    {"empty band", "abc", R"({"size":[[1,1,20]]})", false},
    {"size below its range", "abc", R"({"size":[[0,1,13.99]]})", false},
    {"size above its range", "abc", R"({"size":[[0,1,34.5]]})", false},
    {"size at both ends of its range", "abc", R"({"size":[[0,1,14],[1,2,34]]})", true},
    {"width above its range", "abc", R"({"width":[[0,1,1040.5]]})", false},
    {"fractional alignment", "abc", R"({"align":[[0,1,1.5]]})", false},
    {"last alignment", "abc", R"({"align":[[0,1,3]]})", true},
    {"other keys may overlap", "abc", R"({"size":[[0,2,20]],"leading":[[1,3,2]]})", true},
    {"astral edge inside the pair", "𝄞", R"({"size":[[0,1,20]]})", false},
    {"astral edge at its end", "𝄞", R"({"size":[[0,2,20]]})", true},
    {"edge in the pair, mid text", "a𝄞b", R"({"size":[[0,2,20]]})", false},
    {"band starting in the pair", "a𝄞b", R"({"size":[[2,4,20]]})", false},
    {"band exactly over the pair", "a𝄞b", R"({"size":[[1,3,20]]})", true},
    {"band after the pair to the end", "a𝄞b", R"({"size":[[3,4,20]]})", true},
    {"a later key's band in the pair", "a𝄞b", R"({"size":[[0,1,20]],"gap":[[1,2,4]]})", false},
    {"multi-byte text counts one unit each", "中文字", R"({"indent":[[1,3,1]]})", true},
};

TEST(StylesValid, Table) {
  for (const auto& c : kValidity) {
    // Reading does not check ranges, so even overlapping or empty bands arrive here and valid()
    // alone decides. In "a𝄞b" the pair fills units 1 and 2: a band 0..2 ends between its halves
    // and is refused, while 1..3 covers it exactly.
    EXPECT_EQ(styles_of(c.styles).valid(c.text), c.valid) << c.name;
  }
}

TEST(StylesValid, ValueThatIsNotANumberFails) {
  Styles styles;
  // NaN compares false with both limits, so a check that only asks whether the value is below the
  // minimum or above the maximum would let it through. JSON cannot express NaN, so the list is
  // filled in code.
  styles.lists[Key::size] = {{0, 1, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_FALSE(styles.valid("abc"));
}

// ---------------------------------------------------------------------------
// Range query

TEST(StylesBands, ReturnsTheOverlappingRunInPlace) {
  const Styles styles = styles_of(R"({"gap":[[0,5,1],[5,9,2],[12,20,3]]})");
  const auto& list = styles.lists.at(Key::gap);
  // first and count describe the expected run as a position in the stored list; first has no
  // meaning when count is 0.
  struct Query {
    std::uint64_t from, to;
    std::size_t first, count;
  };
  // Bands and queries are half-open. The query 5..6 meets only the band 5..9, 4..6 meets that and
  // 0..5, and 9..12 falls in the gap before the band 12..20. An empty query such as 5..5 and a
  // reversed one such as 6..2 find nothing.
  const Query queries[] = {
      {5, 5, 0, 0},  {5, 6, 1, 1},   {4, 5, 0, 1},  {4, 6, 0, 2}, {0, 100, 0, 3},
      {9, 12, 0, 0}, {8, 13, 1, 2}, {20, 30, 0, 0}, {6, 2, 0, 0},
  };
  for (const auto& q : queries) {
    const auto found = styles.bands(Key::gap, q.from, q.to);
    ASSERT_EQ(found.size(), q.count) << q.from << ".." << q.to;
    // A view into the stored list, not a copy.
    if (q.count > 0) {
      EXPECT_EQ(found.data(), list.data() + q.first) << q.from << ".." << q.to;
    }
  }
  // A key without a list answers like one whose list has no match, so callers need not test for
  // the key first.
  EXPECT_TRUE(styles.bands(Key::size, 0, 100).empty());
}

TEST(StylesBands, StaysInBoundsOnAListOutOfOrder) {
  // Only a hand-edited manifest holds such lists (descending, overlapping,
  // reversed); the query must not fail.
  const Styles styles = styles_of(
      R"({"size":[[10,20,20],[0,5,20],[30,40,20],[1,2,20]],"gap":[[10,6,2],[11,7,2],[12,8,2]],)"
      R"("leading":[[0,5,2],[9,7,2],[10,12,2]]})");
  for (const auto& [key, list] : styles.lists) {
    // A search that relies on sorted bands can end up with its start behind its end on such lists.
    // The loops try every pair with from at or below to, up to 44, which lies beyond the largest
    // edge of 40.
    for (std::uint64_t from = 0; from < 45; ++from) {
      for (std::uint64_t to = from; to < 45; ++to) {
        const auto found = styles.bands(key, from, to);
        EXPECT_LE(found.size(), list.size());
        if (!found.empty()) {
          EXPECT_GE(found.data(), list.data());
          EXPECT_LE(found.data() + found.size(), list.data() + list.size());
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Join

TEST(StylesAppend, ShiftsAndAppendsWithoutSorting) {
  Styles target = styles_of(R"({"size":[[20,22,20]]})");
  // The offsets move by 10: size 0..3 becomes 10..13 and lands behind 20..22, an order that
  // valid() refuses. Keeping the lists sorted is therefore up to the caller, who has to append
  // pieces from front to back.
  target.append(styles_of(R"({"leading":[[1,2,2]],"size":[[0,3,16]],"align":[]})"), 10);
  EXPECT_EQ(target, styles_of(R"({"size":[[20,22,20],[10,13,16]],"leading":[[11,12,2]],"align":[]})"));
}

TEST(StylesAppend, KeepsAnEmptyListAsAKey) {
  Styles target;
  // The empty list must survive joining because it is part of the written form, and with it of the
  // token.
  target.append(styles_of(R"({"align":[]})"), 7);
  EXPECT_EQ(compact(target.to_json()), R"({"align":[]})");
}

TEST(StylesAppend, OfItselfDoublesEachList) {
  Styles styles = styles_of(R"({"gap":[[0,1,4],[1,2,5]]})");
  // Source and target are one object, so its lists grow while they are read. A loop up to the live
  // end would never finish, and growing may move the storage away from under an iterator.
  styles.append(styles, 2);
  EXPECT_EQ(styles, styles_of(R"({"gap":[[0,1,4],[1,2,5],[2,3,4],[3,4,5]]})"));
}

TEST(StylesAppend, EndsStopAtTheLargestOffsetInsteadOfWrapping) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  Styles styles;
  // Shifted by 2, the start becomes max - 1 and still fits. The end would be max + 1, which wraps
  // to 0 and would put it before the start, so it stops at max.
  styles.lists[Key::gap] = {{max - 3, max - 1, 4}};
  Styles target;
  target.append(styles, 2);
  ASSERT_EQ(target.lists.at(Key::gap).size(), 1u);
  EXPECT_EQ(target.lists.at(Key::gap)[0], (Band{max - 1, max, 4}));
  // So the band lies beyond any text, where no query over real text finds it.
  EXPECT_TRUE(target.bands(Key::gap, 0, 1000).empty());
}

// ---------------------------------------------------------------------------
// Sized runs

struct Part {
  std::string_view text;
  double size;  // 0: none
};

struct SizedCase {
  std::string_view name;
  std::string_view piece;
  // Where the piece begins in the whole text, in UTF-16 units; the bands count from the start of
  // that text. With start 10, the band 12..14 covers units 2..4 of "abcdef", which is "cd".
  std::uint64_t start;
  std::string_view styles;
  std::vector<Part> parts;
};

// A cut between the halves of a pair moves forward to the pair's end. With the band 2..3 over
// "a𝄞b" both cuts land on 3, so the band covers nothing and no slice gets its size, but the text
// is still split there into two slices without a size.
const SizedCase kSized[] = {
    {"band in the middle", "abcdef", 10, R"({"size":[[12,14,20]]})", {{"ab", 0}, {"cd", 20}, {"ef", 0}}},
    {"band over everything", "abcdef", 10, R"({"size":[[0,100,20]]})", {{"abcdef", 20}}},
    {"no size band", "abcdef", 10, R"({"gap":[[0,100,2]]})", {{"abcdef", 0}}},
    {"band before the piece", "abcdef", 10, R"({"size":[[0,10,20]]})", {{"abcdef", 0}}},
    {"adjacent bands", "abcdef", 0, R"({"size":[[1,2,14],[2,4,16]]})", {{"a", 0}, {"b", 14}, {"cd", 16}, {"ef", 0}}},
    {"band reaching in from before", "abcdef", 10, R"({"size":[[5,12,20]]})", {{"ab", 20}, {"cdef", 0}}},
    {"multi-byte text", "中文字", 5, R"({"size":[[6,7,20]]})", {{"中", 0}, {"文", 20}, {"字", 0}}},
    {"cut inside a pair moves to its end", "a𝄞b", 0, R"({"size":[[0,2,20]]})", {{"a𝄞", 20}, {"b", 0}}},
    {"start inside a pair moves to its end", "a𝄞b", 0, R"({"size":[[2,4,20]]})", {{"a𝄞", 0}, {"b", 20}}},
    {"both cuts inside one pair", "a𝄞b", 0, R"({"size":[[2,3,20]]})", {{"a𝄞", 0}, {"b", 0}}},
    {"empty piece", "", 3, R"({"size":[[0,10,20]]})", {}},
};

TEST(SizedParts, Table) {
  for (const auto& c : kSized) {
    const Styles styles = styles_of(c.styles);
    // The length is counted in UTF-16 units and not in bytes: "a𝄞b" has 4 units but 6 bytes. The
    // bands use the same measure, so passing the byte size would misplace the cuts.
    const auto units = utf8::utf16_length(c.piece);
    const auto parts = sized_parts(c.piece, c.start, units, styles);
    std::vector<SizedPart> expected;
    for (const auto& p : c.parts) {
      // Zero can stand for no size in the table because it lies outside the valid range of 14 to
      // 34.
      expected.push_back({p.text, p.size == 0 ? std::nullopt : std::optional<double>(p.size)});
    }
    EXPECT_EQ(parts, expected) << c.name;
    // The slices partition the piece and none is empty.
    std::string joined;
    for (const auto& part : parts) {
      EXPECT_FALSE(part.text.empty()) << c.name;
      joined += part.text;
    }
    EXPECT_EQ(joined, c.piece) << c.name;
  }
}

TEST(SizedParts, PartitionsThePieceOnListsOutOfOrder) {
  const std::string piece = "a𝄞bc中d";
  const Styles styles = styles_of(R"({"size":[[4,6,20],[0,2,16],[5,9,18],[3,1,15]]})");
  // The piece is 7 units long. Moving its start from 0 to 7 slides it across the descending,
  // overlapping and reversed bands, so cuts arrive in many orders. Only the partition is checked,
  // as the sizes on such lists are not fixed here.
  for (std::uint64_t start = 0; start < 8; ++start) {
    std::string joined;
    for (const auto& part : sized_parts(piece, start, utf8::utf16_length(piece), styles)) {
      EXPECT_FALSE(part.text.empty());
      joined += part.text;
    }
    EXPECT_EQ(joined, piece) << start;
  }
}

// ---------------------------------------------------------------------------
// Styles JSON

TEST(StylesJson, WritesKeysInKeyOrderAndValuesAsFloats) {
  // The keys stand in reverse of the written order, and the size band comes as an object with its
  // fields out of order. Offsets stay integers when written, while the value 24 becomes 24.0.
  const Styles styles = styles_of(R"({"align":[],"leading":[[3,4,1.85]],"size":[{"value":24,"to":5,"from":0}]})");
  EXPECT_EQ(compact(styles.to_json()),
            R"({"size":[{"from":0,"to":5,"value":24.0}],"leading":[{"from":3,"to":4,"value":1.85}],"align":[]})");
  EXPECT_EQ(compact(Styles{}.to_json()), "{}");
}

struct StylesRead {
  std::string_view name;
  std::string_view text;
  // Cannot be mistaken for a successful read, since even styles without keys are written as {}.
  std::string_view canonical;  // empty: the read must fail
  std::string_view message;
};

// Repetition has two rules: a repeated style key replaces the earlier list, while a repeated field
// inside one band is an error. Numbers differ as well: an integer is accepted as a value, but even
// 1.0 is refused as an offset.
const StylesRead kStylesReads[] = {
    {"array band", R"({"size":[[0,5,20]]})", R"({"size":[{"from":0,"to":5,"value":20.0}]})", ""},
    {"extra band key dropped", R"({"gap":[{"from":1,"to":2,"value":3,"note":"x"}]})",
     R"({"gap":[{"from":1,"to":2,"value":3.0}]})", ""},
    {"repeated style key: later list wins", R"({"size":[[0,1,20]],"gap":[],"size":[[2,3,30]]})",
     R"({"size":[{"from":2,"to":3,"value":30.0}],"gap":[]})", ""},
    {"unknown key", R"({"Size":[]})", "",
     "unknown variant `Size`, expected one of `size`, `leading`, `gap`, `width`, `indent`, `align`"},
    {"fractional offset", R"({"size":[[1.5,3,20]]})", "", "invalid type: floating point `1.5`, expected u64"},
    {"integral float offset", R"({"size":[[1.0,3,20]]})", "", "invalid type: floating point `1.0`, expected u64"},
    {"negative offset", R"({"size":[{"from":-1,"to":3,"value":20}]})", "", "invalid value: integer `-1`, expected u64"},
    {"band of two elements", R"({"size":[[0,3]]})", "", "invalid length 2, expected struct Band with 3 elements"},
    {"band of four elements", R"({"size":[[0,3,20,1]]})", "", "invalid length 4, expected struct Band with 3 elements"},
    {"band missing its end", R"({"size":[{"from":0,"value":20}]})", "", "missing field `to`"},
    {"band missing its value", R"({"size":[{"from":0,"to":1}]})", "", "missing field `value`"},
    {"band field given twice", R"({"size":[{"from":0,"to":1,"from":0,"value":20}]})", "", "duplicate field `from`"},
    {"value not a number", R"({"size":[[0,1,"20"]]})", "", "invalid type: string \"20\", expected f64"},
    {"list not an array", R"({"size":{"from":0}})", "", "invalid type: map, expected a sequence"},
    {"band not a record", R"({"size":[5]})", "", "invalid type: integer `5`, expected struct Band"},
    {"styles not an object", "[]", "", "invalid type: sequence, expected a map"},
};

TEST(StylesJson, ReadingRules) {
  for (const auto& c : kStylesReads) {
    auto styles = Styles::read(parsed(c.text));
    if (c.canonical.empty()) {
      ASSERT_FALSE(styles.ok()) << c.name;
      // Compared whole, so any change in wording shows here; the stored entries below are only
      // searched for a part of the message.
      EXPECT_EQ(styles.error(), c.message) << c.name;
    } else {
      ASSERT_TRUE(styles.ok()) << c.name << ": " << styles.error();
      EXPECT_EQ(compact(styles->to_json()), c.canonical) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Stored entries

struct StoredRead {
  std::string_view name;
  std::string text;
  std::string canonical;  // empty: the read must fail
  std::string_view message;
};

// As long as a real digest, though the reader does not insist on that: other rows use "r" and
// still get as far as the fault they are meant to show.
const std::string kRev = std::string(64, 'a');
// Already in JSON quotes, for pasting into the rows. These globals are initialised in the order
// written, so kRev must stay above this one, and both above the table that joins them.
const std::string kQuotedRev = "\"" + kRev + "\"";

// An entry may also be an array of revision, styles and title line, in that order. The last part
// may be missing, so two elements are enough, while none, one or four fail. Whatever form was
// read, the object is what gets written, without titleLine when it is false.
const StoredRead kStoredReads[] = {
    {"object with title line", R"({"revision":)" + kQuotedRev + R"(,"styles":{},"titleLine":true})",
     R"({"revision":)" + kQuotedRev + R"(,"styles":{},"titleLine":true})", ""},
    {"title line missing reads false", R"({"revision":)" + kQuotedRev + R"(,"styles":{}})",
     R"({"revision":)" + kQuotedRev + R"(,"styles":{}})", ""},
    {"keys in any order", R"({"titleLine":true,"styles":{"gap":[[0,1,2]]},"revision":)" + kQuotedRev + "}",
     R"({"revision":)" + kQuotedRev + R"(,"styles":{"gap":[{"from":0,"to":1,"value":2.0}]},"titleLine":true})", ""},
    {"unknown keys dropped", R"({"note":[1,2],"revision":)" + kQuotedRev + R"(,"styles":{},"x":null})",
     R"({"revision":)" + kQuotedRev + R"(,"styles":{}})", ""},
    {"array of two", "[" + kQuotedRev + ",{}]", R"({"revision":)" + kQuotedRev + R"(,"styles":{}})", ""},
    {"array of three", "[" + kQuotedRev + R"(,{"size":[]},true])",
     R"({"revision":)" + kQuotedRev + R"(,"styles":{"size":[]},"titleLine":true})", ""},
    {"missing revision", R"({"styles":{}})", "", "missing field `revision`"},
    {"missing styles", R"({"revision":)" + kQuotedRev + "}", "", "missing field `styles`"},
    {"revision not text", R"({"revision":5,"styles":{}})", "", "invalid type: integer `5`, expected a string"},
    {"title line not a boolean", R"({"revision":"r","styles":{},"titleLine":"yes"})", "",
     "invalid type: string \"yes\", expected a boolean"},
    {"revision given twice", R"({"revision":"r","styles":{},"revision":"r"})", "", "duplicate field `revision`"},
    {"styles given twice", R"({"revision":"r","styles":{},"styles":{}})", "", "duplicate field `styles`"},
    {"title line given twice", R"({"revision":"r","styles":{},"titleLine":true,"titleLine":true})", "",
     "duplicate field `titleLine`"},
    {"empty array", "[]", "", "invalid length 0, expected struct Stored with 3 elements"},
    {"array of one", R"(["r"])", "", "invalid length 1, expected struct Stored with 3 elements"},
    {"array of four", R"(["r",{},true,1])", "", "invalid length 4, expected fewer elements in array"},
    {"array with a bad flag", R"(["r",{},1])", "", "invalid type: integer `1`, expected a boolean"},
    {"not a record", R"("r")", "", "invalid type: string \"r\", expected struct Stored"},
    {"bad styles inside", R"({"revision":"r","styles":{"Size":[]}})", "", "unknown variant `Size`"},
};

TEST(StoredJson, ReadingRules) {
  for (const auto& c : kStoredReads) {
    auto entry = Stored::read(parsed(c.text));
    if (c.canonical.empty()) {
      ASSERT_FALSE(entry.ok()) << c.name;
      // Some rows give only the beginning of a message: the one for an unknown style key goes on
      // to list the keys that are allowed.
      EXPECT_NE(entry.error().find(c.message), std::string::npos) << c.name << ": " << entry.error();
    } else {
      ASSERT_TRUE(entry.ok()) << c.name << ": " << entry.error();
      EXPECT_EQ(compact(entry->to_json()), c.canonical) << c.name;
    }
  }
}

// With the default strict parse a repeated field never reaches the reader:
// the document itself is refused, with the place of the fault.
TEST(StoredJson, StrictParseRefusesARepeatedFieldFirst) {
  auto value = json::parse("{\"revision\":\"r\",\n\"styles\":{},\"revision\":\"s\"}");
  ASSERT_FALSE(value.ok());
  EXPECT_NE(value.error().find("duplicate key \"revision\" at line 2"), std::string::npos) << value.error();
}

TEST(StoredJson, OverflowingNumberIsAReadErrorNeverInfinity) {
  // 1e400 is beyond the largest double, about 1.8e308. Both ways of treating repeated keys have to
  // refuse it, since the readers depend on the parser for this.
  const std::string text = R"({"revision":"r","styles":{"size":[[0,1,1e400]]}})";
  EXPECT_FALSE(json::parse(text).ok());
  EXPECT_FALSE(json::parse(text, {.duplicates = json::DuplicateKeys::keep}).ok());
  // A value built in code may hold an infinity: the reader refuses it, so no
  // entry exists that cannot be written or have a token.
  Json built = parsed(R"({"revision":"r","styles":{"size":[[0,1,20]]}})");
  // Index 2 is the value in the array form of a band; the rest of the entry stays good, so the
  // infinity is the only possible fault.
  built["styles"]["size"][0][2] = std::numeric_limits<double>::infinity();
  auto entry = Stored::read(built);
  ASSERT_FALSE(entry.ok());
  EXPECT_NE(entry.error().find("expected a finite number"), std::string::npos) << entry.error();
}

TEST(StoredJson, NewManuscriptEntryIsWrittenExactly) {
  const Stored entry{kEmptyRevision, {}, true};
  // Spelled out to the byte because the token is the digest of this text. Another key order or one
  // added space would give an unchanged entry a new token, and a save with the old one would be
  // refused.
  const std::string expected = R"({"revision":")" + kEmptyRevision + R"(","styles":{},"titleLine":true})";
  EXPECT_EQ(compact(entry.to_json()), expected);
  auto t = token(entry);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t, digest::hex(expected));
  EXPECT_EQ(t->size(), 64u);
}

TEST(StoredJson, TitleLineFalseIsLeftOutAndChangesTheToken) {
  const Stored with{kEmptyRevision, {}, true};
  const Stored without{kEmptyRevision, {}, false};
  EXPECT_EQ(compact(without.to_json()), R"({"revision":")" + kEmptyRevision + R"(","styles":{}})");
  // Nothing is lost by leaving the key out, as the reader takes a missing titleLine as false.
  auto back = Stored::read(without.to_json());
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->title_line);
  EXPECT_NE(*token(with), *token(without));
}

TEST(StoredJson, PrettyFormIndentsByTwo) {
  const Stored entry{"r", styles_of(R"({"size":[[0,5,20]]})"), false};
  // Follows the same rules as the compact form, integers for offsets and 20.0 for the value, and
  // differs only in white space.
  auto written = json::pretty(entry.to_json());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written,
            "{\n  \"revision\": \"r\",\n  \"styles\": {\n    \"size\": [\n      {\n        \"from\": 0,\n"
            "        \"to\": 5,\n        \"value\": 20.0\n      }\n    ]\n  }\n}");
}

// ---------------------------------------------------------------------------
// Token

TEST(Token, SurvivesReadWriteRead) {
  // Integers where floats are written, keys out of order, an unknown key.
  const std::string stored = R"({"titleLine":true,"note":1,"styles":{"align":[[0,2,1]],"size":[{"to":9,"value":19,)"
                             R"("from":2}],"leading":[[0,9,1.85]]},"revision":)" + kQuotedRev + "}";
  auto first = Stored::read(parsed(stored));
  ASSERT_TRUE(first.ok()) << first.error();
  const auto before = token(*first);
  ASSERT_TRUE(before.ok());

  // The token comes from the entry as read, not from its source text. The unknown key is gone by
  // then, the keys have their fixed order and 19 is written as 19.0, so reading this tidied form
  // again must give the same token.
  const std::string written = compact(first->to_json());
  EXPECT_NE(written.find(R"("value":19.0)"), std::string::npos) << written;
  auto second = Stored::read(parsed(written));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(*token(*second), *before);
  EXPECT_EQ(compact(second->to_json()), written);
  // The token is the digest of exactly what is written.
  EXPECT_EQ(*before, digest::hex(written));

  // Through the manifest's pretty form and back: still the same token.
  auto pretty = json::pretty(to_json(TypesettingMap{{"a.md", *first}}));
  ASSERT_TRUE(pretty.ok());
  // Reads the entry back out of a whole map, so the token has to survive the white space of the
  // pretty form as well as the nesting under a path.
  auto map = read_map(parsed(*pretty));
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(*token(map->at("a.md")), *before);
}

TEST(Token, SameForKeysInAnotherOrderAndForArrayForm) {
  const std::string forms[] = {
      R"({"revision":)" + kQuotedRev + R"(,"styles":{"gap":[[0,1,2]],"size":[[0,1,20]]},"titleLine":true})",
      R"({"styles":{"size":[{"value":20.0,"from":0,"to":1}],"gap":[[0,1,2.0]]},"titleLine":true,"revision":)" +
          kQuotedRev + "}",
      "[" + kQuotedRev + R"(,{"size":[[0,1,20]],"gap":[[0,1,2]]},true])",
  };
  std::optional<std::string> first;
  for (const auto& form : forms) {
    auto entry = Stored::read(parsed(form));
    ASSERT_TRUE(entry.ok()) << form << ": " << entry.error();
    auto t = token(*entry);
    ASSERT_TRUE(t.ok());
    // The first form sets the token that the other two must match; the last is the array form with
    // its bands as arrays.
    if (!first) first = *t;
    EXPECT_EQ(*t, *first) << form;
  }
}

TEST(Token, ChangesWithEveryPartOfTheEntry) {
  const Stored base{kRev, styles_of(R"({"size":[[0,1,20]]})"), false};
  // Each copy departs from base in one part only, so an equal token would point to the part that
  // the digest leaves out.
  Stored revision = base;
  revision.revision = kEmptyRevision;
  Stored value = base;
  value.styles.lists[Key::size][0].value = 20.5;
  Stored edge = base;
  edge.styles.lists[Key::size][0].to = 2;
  Stored empty_key = base;
  // Indexing alone creates the key with an empty list. The entry has no more bands than before,
  // but its written form gains "align":[] and so another token.
  empty_key.styles.lists[Key::align];
  for (const Stored* other : {&revision, &value, &edge, &empty_key}) EXPECT_NE(*token(*other), *token(base));
}

TEST(Token, NoneWithoutAnEntry) {
  // The pointer overload wraps its answer in an optional: having no entry is a success without a
  // token, not an error. That is why the check below dereferences twice, once for the result and
  // once for the optional.
  auto none = token(static_cast<const Stored*>(nullptr));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  const Stored entry{kEmptyRevision, {}, true};
  auto some = token(&entry);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(**some, *token(entry));
}

TEST(Token, EntryWithoutAJsonFormHasNone) {
  Stored entry{kRev, {}, false};
  // The readers refuse such a value, but code can still put it into an entry. The token needs the
  // written form, which a NaN does not have, so the error of the JSON writer comes back instead of
  // a digest.
  entry.styles.lists[Key::size] = {{0, 1, std::numeric_limits<double>::quiet_NaN()}};
  auto t = token(entry);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), json::kNotFinite);
}

// ---------------------------------------------------------------------------
// Typesetting map

TEST(TypesettingMapJson, WritesPathsInByteOrderWhateverTheInsertionOrder) {
  const Stored a{kRev, {}, false};
  const Stored b{kEmptyRevision, styles_of(R"({"gap":[[0,1,4]]})"), true};
  // Holds the same entries as the map below, inserted in another order. If the order of insertion
  // showed in the text, the manifest could change without any change in its content.
  TypesettingMap one;
  one["z.md"] = a;
  one["é.md"] = b;
  one["A/b.md"] = a;
  TypesettingMap two;
  two["A/b.md"] = a;
  two["é.md"] = b;
  two["z.md"] = a;
  const std::string text = compact(to_json(one));
  EXPECT_EQ(text, compact(to_json(two)));
  // "é" is 0xC3 0xA9 in UTF-8, after every ASCII byte.
  EXPECT_LT(text.find("\"A/b.md\""), text.find("\"z.md\""));
  // z is 0x7A, below the 0xC3 that begins é, so bytes decide here and not the alphabet, which
  // would put é before z.
  EXPECT_LT(text.find("\"z.md\""), text.find("\"é.md\""));
  auto back = read_map(parsed(text));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, one);
}

TEST(TypesettingMapJson, ReadingRules) {
  const std::string entry = R"({"revision":"r","styles":{}})";
  const std::string later = R"(["s",{},true])";
  // A repeated path takes the later entry, as a repeated style key takes the later list; only
  // repeated fields within an entry or a band are errors. The later entry is in array form, which
  // shows that one map may mix both forms.
  auto twice = read_map(parsed(R"({"a.md":)" + entry + R"(,"b.md":)" + entry + R"(,"a.md":)" + later + "}"));
  ASSERT_TRUE(twice.ok()) << twice.error();
  ASSERT_EQ(twice->size(), 2u);
  EXPECT_EQ(twice->at("a.md"), (Stored{"s", {}, true}));

  // One bad entry fails the whole map, and the message names it.
  auto bad = read_map(parsed(R"({"a.md":)" + entry + R"(,"ch/2.md":{"styles":{}}})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "typography entry \"ch/2.md\": missing field `revision`");

  auto not_map = read_map(parsed("[]"));
  ASSERT_FALSE(not_map.ok());
  EXPECT_EQ(not_map.error(), "invalid type: sequence, expected a map");

  auto empty = read_map(parsed("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// ---------------------------------------------------------------------------
// Reply of reading a manuscript's typesetting

TEST(SavedJson, WritesAllThreeKeysInOrder) {
  // Unlike a stored entry, the reply writes titleLine even when it is false, and a missing token
  // as null, so its reader finds the same three keys every time.
  EXPECT_EQ(compact(Saved{}.to_json()), R"({"styles":{},"token":null,"titleLine":false})");
  const Saved saved{styles_of(R"({"indent":[[0,4,1]]})"), std::string(64, 'f'), true};
  EXPECT_EQ(compact(saved.to_json()), R"({"styles":{"indent":[{"from":0,"to":4,"value":1.0}]},"token":")" +
                                          std::string(64, 'f') + R"(","titleLine":true})");
}

}  // namespace
}  // namespace velloma::typography
