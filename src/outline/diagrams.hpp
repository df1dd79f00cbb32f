// Mind maps: the overlay of what the writer changed on a map (relabelled,
// moved, reordered, added and hidden nodes), one JSON file per map in the
// root's ".novel/maps", and the export of a map that the page rendered.
//
// A map is named by a key of the page's making (1 to 8,192 bytes), never
// interpreted, only digested and compared: its file is the key's digest
// followed by ".json", and the file names the key again so that a file copied
// over another map's name is refused ("MAP_FORMAT"). The revision of a map is
// the digest of its file's bytes.
//
// Promised:
// - Saves are compare-and-swap against the revision the page last saw, and a
//   first save only ever creates: of two saves made from the same state, the
//   second fails ("CONFLICT", or "MAP_CONFLICT" for two first saves) instead
//   of overwriting the first. A failed save leaves the file as it was.
// - ".novel", the maps folder and a map file are never followed as symbolic
//   links.
// - An export is written only at a path with the format's extension; it
//   creates a new file, or swaps an existing one out atomically against the
//   digest read a moment before, but only one the writer named in the dialog:
//   a file that the added extension happens to name is never replaced. A
//   failed export leaves the destination as it was.
//
// Threads: blocking threads, any number. `root_for` holds the library lock
// only to find the root folder; files are read and written after it is
// released. `export_diagram` never takes the library lock; its dialog blocks
// only the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/library.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::diagrams {

inline constexpr std::string_view kInvalidName = "INVALID_NAME";
inline constexpr std::string_view kMapFormat = "MAP_FORMAT";
inline constexpr std::string_view kMapConflict = "MAP_CONFLICT";
inline constexpr std::string_view kMapExtension = "MAP_EXTENSION";
inline constexpr std::string_view kMapsFolder = ".novel/maps";
inline constexpr std::size_t kMaxKeyBytes = 8192;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::string_view kExportTitle = "导出思维导图";
inline constexpr std::string_view kExportTitleEn = "Export Mind Map";

// The overlay of one map. Identifiers and labels belong to the page.
struct Changes {
  std::map<std::string, std::string> labels;  // node -> new label
  std::map<std::string, std::string> parents;  // node -> new parent
  std::map<std::string, std::vector<std::string>> order;  // node -> its children in order
  std::map<std::string, std::string> added;  // added node -> label
  std::vector<std::string> hidden;

  bool operator==(const Changes&) const = default;

  // {"labels","parents","order","added","hidden"}, all five always; map
  // entries in byte order of their keys.
  json::Json to_json() const;
  // An object (every key optional, other keys ignored, each at most once; a
  // node given twice inside a map keeps its last value) or an array of the
  // five values in order.
  static Result<Changes> read(const json::Json& value);
};

// The content of one map file.
struct Diagram {
  std::uint32_t version = kVersion;
  std::string key;
  Changes changes;

  bool operator==(const Diagram&) const = default;

  // {"version","key","changes"}
  json::Json to_json() const;
  // An object with all three keys (each at most once, others ignored).
  static Result<Diagram> read(const json::Json& value);

  // The map file's bytes: two-space indent and one final line feed.
  Result<std::string> file_text() const;
  // A map file's bytes read back: one JSON value by `read`, white space after
  // it only; a node given twice inside a map keeps its last value. The
  // version and the key are read, not judged.
  static Result<Diagram> read_file(std::string_view bytes);
};

// The reply of `load_diagram`.
struct Saved {
  std::optional<std::string> revision;  // none: the map has no file
  Changes changes;

  bool operator==(const Saved&) const = default;

  // {"revision","changes"}, revision null when none.
  json::Json to_json() const;
};

// The kind of an export; its name is also the file extension.
enum class Format { svg, opml, mm };
std::string_view extension(Format format);
// "svg", "opml" or "mm"; none for anything else.
std::optional<Format> format_named(std::string_view name);

// The map file of `key` in the root at `root`: "INVALID_NAME" for a key that
// is empty or longer than 8,192 bytes, "INVALID_PATH" when ".novel", the maps
// folder or the file is a symbolic link.
Result<std::filesystem::path> path(const std::filesystem::path& root, std::string_view key);

// The stored overlay and its revision; no file gives no revision and empty
// changes.
Result<Saved> load(const std::filesystem::path& root, std::string_view key);

// Writes the overlay: over the file against `expected`, or, without it, as a
// new file ("MAP_CONFLICT" when one exists). Returns the new revision.
Result<std::string> save(const std::filesystem::path& root, std::string_view key,
                         const std::optional<std::string>& expected, const Changes& changes);

// The folder of the item's root, after checking that the item resolves.
Result<std::filesystem::path> root_for(ipc::Reredi& state, Shell& shell, const library::Item& at);

// Where an export goes.
struct Destination {
  std::filesystem::path path;
  // The writer named the file without an extension and it was added here;
  // the dialog then never asked about replacing a file of the final name.
  bool extension_added = false;
};

// Asks where to save an export; none when the writer cancelled. The GTK
// dialog does not add the format's extension itself, so a chosen name without
// any extension gets it here.
Result<std::optional<Destination>> choose_destination(Shell& shell, std::string_view name, std::string_view extension,
                                                      bool en);

// The commands.
Result<Saved> load_diagram(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view key);
Result<std::string> save_diagram(ipc::Reredi& state, Shell& shell, const library::Item& at, std::string_view key,
                                 const std::optional<std::string>& revision, const Changes& changes);
// True when written, false when the writer cancelled the dialog.
Result<bool> export_diagram(Shell& shell, std::string_view name, Format format, std::string_view content, bool en);

}  // namespace velloma::diagrams
