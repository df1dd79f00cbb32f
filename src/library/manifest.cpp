/*
 * Turns manifest text into a `Manifest` value and back. Reading parses the text once, then hands
 * each top-level member to the reader for its type; the first failure ends the read, so a caller
 * gets a whole manifest or an error, never a partly filled one. Writing goes the other way through
 * `write_flattened`, which alone decides the order of the members and which are left out, so the
 * pretty and compact forms cannot drift apart. A member added to the format needs both its reading
 * branch and its line there.
 */
#include "library/manifest.hpp"

#include <algorithm>
#include <limits>

#include "base/json_read.hpp"

namespace velloma::outline_store {

namespace {

using json::Json;

// A plain function rather than a lambda in place, so that it can be passed to `read_map` as the
// reader of each value.
Result<Names> read_names(const Json& value) { return json_read::list(value, json_read::string); }

// A map keyed by text; a key given twice keeps its last value.
template <class T>
Result<std::map<std::string, T>> read_map(const Json& value, Result<T> (*read_value)(const Json&)) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  std::map<std::string, T> out;
  for (const auto& member : value.items()) {
    auto element = read_value(member.value());
    if (!element) return element.failure();
    out.insert_or_assign(member.key(), std::move(*element));
  }
  return out;
}

// The indexes into `f` follow the order of the names listed in the call, so the two must change
// together. An absent member leaves its field empty.
Result<TrashedMetadata> read_trashed(const Json& value) {
  auto found = json_read::fields(value, "TrashedMetadata", {"typography", "tags", "order", "position"}, 0);
  if (!found) return found.failure();
  const auto& f = *found;
  TrashedMetadata metadata;
  if (f[0]) {
    auto typography = typography::read_map(*f[0]);
    if (!typography) return typography.failure();
    metadata.typography = std::move(*typography);
  }
  if (f[1]) {
    auto tags = read_map<Names>(*f[1], read_names);
    if (!tags) return tags.failure();
    metadata.tags = std::move(*tags);
  }
  if (f[2]) {
    auto order = read_map<Names>(*f[2], read_names);
    if (!order) return order.failure();
    metadata.order = std::move(*order);
  }
  // Null counts as absent, because `to_json` writes a missing position as null. Index 0 is a real
  // position, the head of the list, and stays distinct from none.
  if (f[3] && !f[3]->is_null()) {
    auto position = json_read::u64(*f[3]);
    if (!position) return position.failure();
    metadata.position = *position;
  }
  return metadata;
}

template <class T, class ToJson>
Json map_json(const std::map<std::string, T>& map, ToJson to) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = to(value);
  return out;
}

Json names_json(const Names& names) {
  Json out = Json::array();
  for (const auto& name : names) out.push_back(name);
  return out;
}


}  // namespace

Result<Manifest> read_manifest(std::string_view bytes) {
  // Duplicates are kept so that the loop below meets them itself: a second "order" fails with its
  // name, while a second unknown key replaces the first.
  auto parsed = json::parse(bytes, {.duplicates = json::DuplicateKeys::keep});
  if (!parsed) return parsed.failure();
  const Json& top = *parsed;
  if (!top.is_object()) return fail(json_read::invalid_type(top, json_read::kExpectedMap));

  Manifest manifest;
  static constexpr std::string_view kKnown[] = {"version", "trash",      "order", "trashGeneration",
                                                "trashMetadata", "typography", "notes", "tags"};
  std::vector<std::string_view> seen;
  for (const auto& member : top.items()) {
    const std::string& key = member.key();
    const Json& value = member.value();
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      // The parse kept repeated keys inside nested values too, so an unknown value is collapsed
      // before it is stored.
      manifest.other.insert_or_assign(key, json::collapse(value));
      continue;
    }
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return fail("duplicate field `" + key + "`");
    // Stores the view from `kKnown`, whose text is static, not one into the parsed member.
    seen.push_back(*std::find(std::begin(kKnown), std::end(kKnown), key));

    if (key == "version") {
      auto version = json_read::u64(value);
      if (!version) return version.failure();
      // Checked before the cast, which would wrap: 255 passes, but 256 would become version 0.
      if (*version > std::numeric_limits<std::uint8_t>::max()) return fail("version out of range");
      manifest.version = static_cast<std::uint8_t>(*version);
    } else if (key == "order") {
      auto order = read_map<Names>(value, read_names);
      if (!order) return order.failure();
      manifest.order = std::move(*order);
    } else if (key == "trash") {
      auto trash = read_map<std::string>(value, json_read::string);
      if (!trash) return trash.failure();
      manifest.trash = std::move(*trash);
    } else if (key == "trashGeneration") {
      auto generation = json_read::u64(value);
      if (!generation) return generation.failure();
      manifest.trash_generation = *generation;
    } else if (key == "trashMetadata") {
      auto metadata = read_map<TrashedMetadata>(value, read_trashed);
      if (!metadata) return metadata.failure();
      manifest.trash_metadata = std::move(*metadata);
    } else if (key == "typography") {
      auto typography = typography::read_map(value);
      if (!typography) return typography.failure();
      manifest.typography = std::move(*typography);
    } else if (key == "notes") {
      auto notes = read_names(value);
      if (!notes) return notes.failure();
      manifest.notes = std::move(*notes);
    } else {
      auto tags = read_map<Names>(value, read_names);
      if (!tags) return tags.failure();
      manifest.tags = std::move(*tags);
    }
  }
  return manifest;
}

Json to_json(const TrashedMetadata& metadata) {
  Json out = Json::object();
  if (!metadata.typography.empty()) out["typography"] = typography::to_json(metadata.typography);
  out["tags"] = map_json(metadata.tags, names_json);
  out["order"] = map_json(metadata.order, names_json);
  out["position"] = metadata.position ? Json(*metadata.position) : Json(nullptr);
  return out;
}

void write_flattened(const Manifest& manifest, Json& out) {
  out["version"] = manifest.version;
  out["order"] = map_json(manifest.order, names_json);
  out["trash"] = map_json(manifest.trash, [](const std::string& path) { return Json(path); });
  // Left out when 0, which reads back the same, since an absent member keeps the field's default.
  if (manifest.trash_generation != 0) out["trashGeneration"] = manifest.trash_generation;
  if (!manifest.trash_metadata.empty()) {
    out["trashMetadata"] = map_json(manifest.trash_metadata, [](const TrashedMetadata& m) { return to_json(m); });
  }
  if (!manifest.typography.empty()) out["typography"] = typography::to_json(manifest.typography);
  out["notes"] = names_json(manifest.notes);
  out["tags"] = map_json(manifest.tags, names_json);
  // Keys stored by `read_manifest` are never in `kKnown`, so these cannot replace a member written
  // above.
  for (const auto& [key, value] : manifest.other) out[key] = json::sorted(value);
}

Json to_json(const Manifest& manifest) {
  Json out = Json::object();
  write_flattened(manifest, out);
  return out;
}

Result<std::string> write_pretty(const Manifest& manifest) {
  auto text = json::pretty(to_json(manifest));
  if (!text) return text.failure();
  return *text + "\n";
}

Result<std::string> write_compact(const Manifest& manifest) { return json::compact(to_json(manifest)); }

}  // namespace velloma::outline_store
