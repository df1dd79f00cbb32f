// Typed reading of parsed JSON values: the scalar readers and the messages
// that the model's readers (style bands, stored entries, page styles) share,
// so that every refusal reads alike: what was found, and what was expected.
//
// A number reader never yields a value that the writers cannot write back:
// a float must be finite (a value built in code may hold infinity or NaN even
// though the strict parser refuses 1e400), and an offset must be a
// non-negative integer, never a float.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::json_read {

inline constexpr std::string_view kExpectedF64 = "f64";
inline constexpr std::string_view kExpectedU64 = "u64";
inline constexpr std::string_view kExpectedString = "a string";
inline constexpr std::string_view kExpectedBoolean = "a boolean";
inline constexpr std::string_view kExpectedMap = "a map";
inline constexpr std::string_view kExpectedSequence = "a sequence";
inline constexpr std::string_view kExpectedFewer = "fewer elements in array";
inline constexpr std::string_view kExpectedFinite = "a finite number";

// "invalid type: integer `19`, expected f64"
std::string invalid_type(const json::Json& found, std::string_view expected);
// "invalid value: integer `-1`, expected u64"
std::string invalid_value(const json::Json& found, std::string_view expected);
// "invalid length 1, expected struct Stored with 3 elements"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `revision`"
std::string missing_field(std::string_view name);
// "duplicate field `revision`"
std::string duplicate_field(std::string_view name);
// "unknown variant `Size`, expected one of `size`, `leading`"
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names);

// A record read from an object (keys in any order, unknown keys skipped, each
// field at most once, also in a value parsed with repeated keys kept) or from
// an array of its fields in order, of at least `min_array` and at most all of
// them. Answers one pointer per field, null where the field is absent; the
// caller decides which fields are required.
Result<std::vector<const json::Json*>> fields(const json::Json& value, std::string_view record,
                                              std::initializer_list<std::string_view> names, std::size_t min_array);

// A JSON array read element by element.
template <class T>
Result<std::vector<T>> list(const json::Json& value, Result<T> (*read)(const json::Json&)) {
  if (!value.is_array()) return fail(invalid_type(value, kExpectedSequence));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read(element);
    if (!item) return item.failure();
    out.push_back(std::move(*item));
  }
  return out;
}

// Any JSON number, an integer taken as the equal double; finite.
Result<double> f64(const json::Json& value);
// A non-negative JSON integer.
Result<std::uint64_t> u64(const json::Json& value);
Result<bool> boolean(const json::Json& value);
Result<std::string> string(const json::Json& value);

}  // namespace velloma::json_read
