// The typesetting of a manuscript's passages: style bands, the entry that a
// root's manifest stores for each manuscript, and the token that guards it.
//
// Offsets are UTF-16 code units of the manuscript's normalised text (no
// leading U+FEFF, every line break LF), as the page's editor counts them.
//
// Promised:
// - Readers take a parsed JSON value and never apply the validity rule; only
//   `Styles::valid` does, before anything is stored. Every number they accept
//   is finite, so whatever they read can be written back.
// - Writers are deterministic: keys in a fixed order, bands in list order,
//   every band value a float in the shortest form that reads back the same
//   (24 is written 24.0). Equal entries therefore give equal bytes and equal
//   tokens, also after a read, a write and a read again.
// - A field of a band or an entry given twice is refused; a style key or a
//   path given twice keeps the later value. Where that is enforced depends
//   on how the text was parsed: the strict reader's default refuses every
//   repeated key, with its line and column, before these readers run; a value
//   parsed with `DuplicateKeys::keep` reaches them with every occurrence, and
//   they apply the rule themselves (how a manifest must be parsed for these
//   rules to hold exactly). A value parsed with `last_wins` has already lost
//   the repeat, so a repeated field would pass unseen: not for these readers.
// - `bands` and `sized_parts` rely on the validity rule, but stay in bounds
//   on any list (a hand-edited manifest is read without it).
//
// Threads: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velloma::typography {

// The order is fixed: map order, JSON key order, index into the tables.
enum class Key : std::uint8_t { size, leading, gap, width, indent, align };

inline constexpr std::array<Key, 6> kKeys = {Key::size, Key::leading, Key::gap, Key::width, Key::indent, Key::align};
inline constexpr std::array<std::string_view, 6> kKeyNames = {"size", "leading", "gap", "width", "indent", "align"};
// Inclusive value ranges by key index; "align" values must also be integral.
inline constexpr std::array<double, 6> kMinimum = {14, 1.3, 0, 400, 0, 0};
inline constexpr std::array<double, 6> kMaximum = {34, 2.8, 32, 1040, 3, 3};

std::string_view name(Key key);

// One half-open range from..to with its value.
struct Band {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  double value = 0;

  bool operator==(const Band&) const = default;
};

// For each present key, its ordered list of bands. An absent key and a key
// with an empty list are different values; the JSON form writes the latter.
struct Styles {
  std::map<Key, std::vector<Band>> lists;

  bool operator==(const Styles&) const = default;

  // Each key's bands ascend without overlapping (touching is fine), none is
  // empty, every value lies in its key's range, and every edge falls on a
  // code-point boundary of the text, the end of the text included.
  bool valid(std::string_view text) const;

  // The run of the key's list that overlaps from..to, without copying; empty
  // when from is not below to or the key is absent. A band that merely
  // touches the range is not in it.
  std::span<const Band> bands(Key key, std::uint64_t from, std::uint64_t to) const;

  // Appends every band of `other`, both ends moved by `offset`, to the list
  // of the same key (made when absent, even for an empty list). Nothing is
  // sorted, merged or checked. An end that would pass the largest offset
  // stays there, beyond any text, instead of wrapping round to its start.
  void append(const Styles& other, std::uint64_t offset);

  // {"size":[{"from":0,"to":5,"value":20.0}], ...}
  json::Json to_json() const;
  // An object of key names to lists; a band is {"from","to","value"} (other
  // keys ignored) or [from, to, value].
  static Result<Styles> read(const json::Json& value);
};

// A slice of a text piece with the size band that covers it, if any.
struct SizedPart {
  std::string_view text;
  std::optional<double> size;

  bool operator==(const SizedPart&) const = default;
};

// Cuts `piece` (UTF-8, starting at UTF-16 offset `start` of the document,
// `units` long) by the "size" bands over it. The slices partition the piece
// and none is empty; a cut inside a surrogate pair moves to the end of that
// code point.
std::vector<SizedPart> sized_parts(std::string_view piece, std::uint64_t start, std::uint64_t units,
                                   const Styles& styles);

// The typesetting of one manuscript, tied to the revision of the text its
// bands were validated against.
struct Stored {
  std::string revision;
  Styles styles;
  bool title_line = false;  // the first line is typeset as the title

  bool operator==(const Stored&) const = default;

  // {"revision","styles","titleLine"}, "titleLine" only when true.
  json::Json to_json() const;
  // An object ("revision" and "styles" required, "titleLine" false when
  // missing, other keys ignored) or [revision, styles] / [revision, styles,
  // titleLine].
  static Result<Stored> read(const json::Json& value);
};

// The manifest's "typography" map: relative path to entry, in byte order of
// the paths. The manifest, and each trash record in it, leaves the key out
// when the map is empty.
using TypesettingMap = std::map<std::string, Stored>;

json::Json to_json(const TypesettingMap& map);
Result<TypesettingMap> read_map(const json::Json& value);

// The digest of the entry's compact JSON form: 64 lower-case hex characters.
// Fails only for an entry that has no JSON form (a band value that is not
// finite, a revision that is not UTF-8), which no reader produces.
Result<std::string> token(const Stored& entry);
// None for no entry.
Result<std::optional<std::string>> token(const Stored* entry);

// The reply of reading a manuscript's typesetting.
struct Saved {
  Styles styles;
  std::optional<std::string> token;
  bool title_line = false;

  // {"styles","token","titleLine"}: token null when absent, titleLine always.
  json::Json to_json() const;
};

}  // namespace velloma::typography
