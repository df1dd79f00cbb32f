// JSON as the core reads and writes it. Objects keep their keys in the order
// read or built, so keys a reader does not know are carried through unchanged.
//
// The strict reader refuses what a lenient one would quietly bend: a number
// too large for a double (1e400 must not become infinity), and, unless asked
// otherwise, a key given twice in one object. Its messages carry the line and
// column of the fault.
//
// Nesting is bounded: the reader refuses a value more than 128 arrays and
// objects deep, and the writers refuse to write one, so that a hostile file
// cannot drive any recursion over a value (the writers, copies, comparisons)
// into the stack, nor a pretty form's indent into hundreds of megabytes.
//
// The writers emit each number as it was read (19 stays 19, 19.0 stays 19.0)
// and always in the same form, since digests of written JSON serve as tokens:
// a float as the shortest text that reads back to the same double, with ".0"
// after an integral one. A float that is not finite has no JSON form; writing
// one fails rather than turning it into null.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velloma::json {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kNotFinite = "cannot write a number that is not finite";
inline constexpr std::size_t kMaxDepth = 128;
// Followed by " at line L, column C" from the reader.
inline constexpr std::string_view kTooDeep = "nesting deeper than 128 levels";

enum class DuplicateKeys {
  refuse,
  last_wins,
  // Every occurrence stays in the object, in file order, for readers whose
  // rule depends on where the key stands (a record refuses a repeated field,
  // a map inside it keeps the last value). Such a value must pass through
  // `collapse` before it is written or looked up by key.
  keep,
};

struct ReadOptions {
  DuplicateKeys duplicates = DuplicateKeys::refuse;
};

Result<Json> parse(std::string_view text, ReadOptions options = {});

// Whether an object holds some key more than once (only after a `keep` parse).
bool has_duplicate_keys(const Json& object);

// The value with every repeated key reduced to its last occurrence, at every
// depth; the key keeps the place of its first occurrence.
Json collapse(const Json& value);

// The value with the keys of every object in ascending byte order, as a
// general JSON value hands them out.
Json sorted(const Json& value);

// No white space at all: replies, journals, records and tokens.
Result<std::string> compact(const Json& value);

// Two-space indent, no final line break: the settings file, manifests, maps.
Result<std::string> pretty(const Json& value);

// The name of a value's kind for messages ("a string", "an object", ...).
std::string kind_name(const Json& value);

}  // namespace velloma::json
