// The record each root keeps in ".novel/manifest.json": the writer's order of
// entries, trash records, typesetting entries, ideas and tags, and any keys
// this program does not know, which it carries through a read and a write.
//
// Written the same way every time: fields in a fixed order, every map in
// ascending byte order of its keys (unknown values sorted at every depth), two
// spaces of indent and a final line feed in the file; also compact (backups)
// and flattened into another object (the materials reply).
// Threads: values only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "library/typography.hpp"

namespace velloma::outline_store {

using Names = std::vector<std::string>;

// What left the manifest with a trashed entry. Keys are the rest of a
// manifest key after the trashed item's path: "" for the item itself, "/..."
// for what lies below it.
struct TrashedMetadata {
  typography::TypesettingMap typography;
  std::map<std::string, Names> tags;
  std::map<std::string, Names> order;
  // Index of the item's name in its parent's order list; none when unlisted.
  std::optional<std::uint64_t> position;

  bool operator==(const TrashedMetadata&) const = default;
};

struct Manifest {
  std::uint8_t version = 1;
  std::map<std::string, Names> order;
  std::map<std::string, std::string> trash;
  std::uint64_t trash_generation = 0;
  std::map<std::string, TrashedMetadata> trash_metadata;
  typography::TypesettingMap typography;
  Names notes;
  std::map<std::string, Names> tags;
  // Keys this program does not interpret, carried through unchanged.
  std::map<std::string, json::Json> other;

  bool operator==(const Manifest&) const = default;
};

// Reads a manifest by its rules; the failure text says why (callers report
// one fixed code instead). The version is read, not judged.
Result<Manifest> read_manifest(std::string_view bytes);

json::Json to_json(const Manifest& manifest);
json::Json to_json(const TrashedMetadata& metadata);

// The file's bytes: two-space indent and a final line feed.
Result<std::string> write_pretty(const Manifest& manifest);
// No white space, no line feed.
Result<std::string> write_compact(const Manifest& manifest);
// Appends the manifest's members, in order, to an object being written.
void write_flattened(const Manifest& manifest, json::Json& object);

}  // namespace velloma::outline_store
