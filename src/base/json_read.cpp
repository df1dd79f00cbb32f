/*
 * Turns parsed JSON values into typed C++ values, or into a failure whose text says what was found
 * and what was expected. The scalar readers check the value's kind before converting it, and
 * report a mismatch through the message builders, which share one helper for naming the found
 * value. Records go through a lookup that only locates fields, leaving their conversion to the
 * caller.
 */
#include "base/json_read.hpp"

#include <cmath>

namespace velloma::json_read {

namespace {

// How a found value is named in a message; scalars show themselves, written
// by the core's own writer so that a float reads as it would be stored.
std::string unexpected(const json::Json& found) {
  // Writing fails for a string that is not UTF-8; the message then shows ? in its place, so
  // building a refusal never fails itself.
  auto shown = [&found] {
    auto written = json::compact(found);
    return written.ok() ? *written : std::string("?");
  };
  switch (found.type()) {
    case json::Json::value_t::null: return "null";
    case json::Json::value_t::boolean: return "boolean `" + shown() + "`";
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned: return "integer `" + shown() + "`";
    case json::Json::value_t::number_float:
      // The writer refuses infinity and NaN, so these are named by kind alone.
      return std::isfinite(found.get<double>()) ? "floating point `" + shown() + "`" : "floating point";
    case json::Json::value_t::string: return "string " + shown();
    case json::Json::value_t::array: return "sequence";
    case json::Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string invalid_type(const json::Json& found, std::string_view expected) {
  return "invalid type: " + unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const json::Json& found, std::string_view expected) {
  return "invalid value: " + unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names) {
  std::string text = "unknown variant `" + std::string(found) + "`, expected one of ";
  bool first = true;
  for (auto name : names) {
    if (!first) text += ", ";
    first = false;
    text += "`" + std::string(name) + "`";
  }
  return text;
}

// Slot i of the answer belongs to names[i]. The pointers lead into `value`, which must outlive
// them and stay unmodified. A field present as JSON null has a non-null pointer, unlike an absent
// one.
Result<std::vector<const json::Json*>> fields(const json::Json& value, std::string_view record,
                                              std::initializer_list<std::string_view> names, std::size_t min_array) {
  std::vector<const json::Json*> found(names.size(), nullptr);
  const std::string expected = "struct " + std::string(record);
  if (value.is_array()) {
    if (value.size() < min_array) {
      // With three names and a minimum of 2, an array of 1 is refused as "invalid length 1",
      // naming 3 elements rather than the minimum; an array of 2 passes and leaves the last slot
      // null.
      return fail(invalid_length(value.size(), expected + " with " + std::to_string(names.size()) + " elements"));
    }
    if (value.size() > names.size()) return fail(invalid_length(value.size(), kExpectedFewer));
    for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
    return found;
  }
  if (!value.is_object()) return fail(invalid_type(value, expected));
  for (const auto& member : value.items()) {
    std::size_t index = 0;
    for (std::string_view name : names) {
      if (member.key() == name) {
        // A filled slot means the key came before, which only an object holding repeated keys can
        // show.
        if (found[index]) return fail(duplicate_field(name));
        found[index] = &member.value();
        break;
      }
      ++index;
    }
  }
  return found;
}

Result<double> f64(const json::Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, kExpectedF64));
  const double number = value.get<double>();
  if (!std::isfinite(number)) return fail(invalid_value(value, kExpectedFinite));
  return number;
}

Result<std::uint64_t> u64(const json::Json& value) {
  // Unsigned values must be taken first: is_number_integer is true for them too, and
  // 9223372036854775808 read as int64_t would turn negative and be refused. The signed branch
  // serves negatives and integers built in code from signed types.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0) return fail(invalid_value(value, kExpectedU64));
    return static_cast<std::uint64_t>(number);
  }
  return fail(invalid_type(value, kExpectedU64));
}

Result<bool> boolean(const json::Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, kExpectedBoolean));
  return value.get<bool>();
}

Result<std::string> string(const json::Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, kExpectedString));
  return value.get<std::string>();
}

}  // namespace velloma::json_read
