// The JSON forms of a map's overlay, its file and the load reply.
#include "outline/diagrams.hpp"

#include <limits>

#include "base/json_read.hpp"

namespace velloma::diagrams {

namespace {

using json::Json;

constexpr std::string_view kExpectedU32 = "u32";

// Maps read from a value parsed with repeated keys kept: a node given twice
// keeps its last value, as the manifest's maps do.
Result<std::map<std::string, std::string>> text_map(const Json& value) {
  // A value that is not an object fails here, before a member is looked at; an absent map never
  // gets this far, since `Changes::read` skips it.
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  std::map<std::string, std::string> out;
  for (const auto& member : value.items()) {
    auto text = json_read::string(member.value());
    if (!text) return text.failure();
    // Assignment is what lets the later of two equal keys win: {"a":"x","a":"y"} gives a -> "y",
    // where `emplace` would keep "x".
    out[member.key()] = std::move(*text);
  }
  return out;
}

Result<std::vector<std::string>> text_list(const Json& value) { return json_read::list(value, json_read::string); }

Result<std::map<std::string, std::vector<std::string>>> list_map(const Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& member : value.items()) {
    auto list = text_list(member.value());
    if (!list) return list.failure();
    // A repeated node replaces its earlier list as a whole; the two lists are not joined.
    out[member.key()] = std::move(*list);
  }
  return out;
}

// Starts from an empty object, so that a map without entries is written as {} and not as null.
template <class Map>
Json object_of(const Map& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Read as 64 bits first, so that a number too large is refused instead of cut: 4294967297 cast
// straight to 32 bits would become 1, which `load` would take for the current version.
Result<std::uint32_t> u32(const Json& value) {
  auto number = json_read::u64(value);
  if (!number) return number.failure();
  if (*number > std::numeric_limits<std::uint32_t>::max()) return fail(json_read::invalid_value(value, kExpectedU32));
  return static_cast<std::uint32_t>(*number);
}

}  // namespace

Json Changes::to_json() const {
  Json out = Json::object();
  out["labels"] = object_of(labels);
  out["parents"] = object_of(parents);
  out["order"] = object_of(order);
  out["added"] = object_of(added);
  out["hidden"] = hidden;
  return out;
}

// The slots of `found` follow the list of names, f[0] being labels and f[4] hidden, so the names,
// the count and the indexes must change together. An absent field leaves its member empty, and the
// first field that fails ends the reading without a partial result.
Result<Changes> Changes::read(const Json& value) {
  auto found = json_read::fields(value, "Changes", {"labels", "parents", "order", "added", "hidden"}, 5);
  if (!found) return found.failure();
  const auto& f = *found;
  Changes changes;
  if (f[0]) {
    auto labels = text_map(*f[0]);
    if (!labels) return labels.failure();
    changes.labels = std::move(*labels);
  }
  if (f[1]) {
    auto parents = text_map(*f[1]);
    if (!parents) return parents.failure();
    changes.parents = std::move(*parents);
  }
  if (f[2]) {
    auto order = list_map(*f[2]);
    if (!order) return order.failure();
    changes.order = std::move(*order);
  }
  if (f[3]) {
    auto added = text_map(*f[3]);
    if (!added) return added.failure();
    changes.added = std::move(*added);
  }
  if (f[4]) {
    auto hidden = text_list(*f[4]);
    if (!hidden) return hidden.failure();
    changes.hidden = std::move(*hidden);
  }
  return changes;
}

Json Diagram::to_json() const {
  Json out = Json::object();
  out["version"] = version;
  out["key"] = key;
  out["changes"] = changes.to_json();
  return out;
}

Result<Diagram> Diagram::read(const Json& value) {
  auto found = json_read::fields(value, "Diagram", {"version", "key", "changes"}, 3);
  if (!found) return found.failure();
  const auto& f = *found;
  // Presence is tested for all three fields before a value is read, so a file with a bad version
  // and no "changes" is reported for the missing field.
  if (!f[0]) return fail(json_read::missing_field("version"));
  if (!f[1]) return fail(json_read::missing_field("key"));
  if (!f[2]) return fail(json_read::missing_field("changes"));
  auto version = u32(*f[0]);
  if (!version) return version.failure();
  auto key = json_read::string(*f[1]);
  if (!key) return key.failure();
  auto changes = Changes::read(*f[2]);
  if (!changes) return changes.failure();
  return Diagram{*version, std::move(*key), std::move(*changes)};
}

// The final line feed is part of what `save` digests, so it counts towards the revision like the
// rest of the text.
Result<std::string> Diagram::file_text() const {
  auto text = json::pretty(to_json());
  if (!text) return text.failure();
  return *text + "\n";
}

Result<Diagram> Diagram::read_file(std::string_view bytes) {
  // Repeated keys are kept so that `read` can refuse a repeated field.
  auto parsed = json::parse(bytes, {.duplicates = json::DuplicateKeys::keep});
  if (!parsed) return parsed.failure();
  return read(*parsed);
}

Json Saved::to_json() const {
  Json out = Json::object();
  // Null tells the caller that there is nothing to compare against, so the next save has to go
  // without an expected revision and create the file.
  out["revision"] = revision ? Json(*revision) : Json(nullptr);
  out["changes"] = changes.to_json();
  return out;
}

}  // namespace velloma::diagrams
