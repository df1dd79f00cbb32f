/*
 * Converts style bands, stored entries and the map of entries from JSON to values and back, and
 * lays bands over a text to check or cut it. Reading nests: read_map calls Stored::read, which
 * calls Styles::read, and that goes through read_list to read_band; the first failure at any depth
 * ends the whole read. Writing nests the same way, and token digests the bytes that come out of
 * it. Styles::valid needs the text itself, so it stands apart from reading, while sized_parts
 * takes its cuts from Styles::bands.
 */
#include "library/typography.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/digest.hpp"
#include "base/json_read.hpp"
#include "base/utf8.hpp"

namespace velloma::typography {

namespace {

constexpr std::string_view kExpectedBand = "struct Band";
constexpr std::string_view kExpectedBandElements = "struct Band with 3 elements";
constexpr std::string_view kExpectedStored = "struct Stored";
constexpr std::string_view kExpectedStoredElements = "struct Stored with 3 elements";
constexpr std::string_view kEntryPrefix = "typography entry ";

std::size_t index(Key key) { return static_cast<std::size_t>(key); }

// The test subtracts instead of adding, since a + b could already have wrapped. With a two below
// the maximum and b = 5, a exceeds maximum - 5 and the result is the maximum.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// UTF-16 units of the code point that starts with this byte.
std::uint64_t units_of(char lead) { return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1; }

// The number of leading bands for which `below` holds. A plain bisection: on
// a list that breaks the ordering it gives some index in bounds, never more.
template <class Below>
std::size_t count_leading(const std::vector<Band>& list, Below below) {
  std::size_t low = 0;
  std::size_t high = list.size();
  // At each turn the bands before low have passed `below` and, on an ordered list, those from high
  // on fail it. mid stays under high, so the access is in bounds, and each turn shrinks the range,
  // so the loop ends.
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (below(list[mid])) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

Result<Key> key_named(std::string_view text) {
  for (Key key : kKeys) {
    if (kKeyNames[index(key)] == text) return key;
  }
  // The names listed here are written out by hand and have to stay in step with kKeyNames.
  return fail(json_read::unknown_variant(text, {"size", "leading", "gap", "width", "indent", "align"}));
}

json::Json band_json(const Band& band) {
  json::Json out = json::Json::object();
  out["from"] = band.from;
  out["to"] = band.to;
  out["value"] = band.value;  // a float, so 24 is written 24.0
  return out;
}

// Accepts the positional form, which must have exactly three elements, and the object form, whose
// fields may come in any order. Whether from is below to is not looked at here.
Result<Band> read_band(const json::Json& value) {
  Band band;
  if (value.is_array()) {
    if (value.size() != 3) return fail(json_read::invalid_length(value.size(), kExpectedBandElements));
    auto from = json_read::u64(value[0]);
    if (!from) return from.failure();
    auto to = json_read::u64(value[1]);
    if (!to) return to.failure();
    auto number = json_read::f64(value[2]);
    if (!number) return number.failure();
    return Band{*from, *to, *number};
  }
  if (!value.is_object()) return fail(json_read::invalid_type(value, kExpectedBand));
  // Members are walked rather than looked up, so that a repeated field is
  // refused also in a value parsed with repeated keys kept.
  bool has_from = false, has_to = false, has_value = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "from" || key == "to") {
      bool& seen = key == "from" ? has_from : has_to;
      // The repeat is tested before the member is parsed, so a second "from" is reported as a
      // duplicate even when its value is malformed too.
      if (seen) return fail(json_read::duplicate_field(key));
      seen = true;
      auto offset = json_read::u64(member);
      if (!offset) return offset.failure();
      (key == "from" ? band.from : band.to) = *offset;
    } else if (key == "value") {
      if (has_value) return fail(json_read::duplicate_field(key));
      has_value = true;
      auto number = json_read::f64(member);
      if (!number) return number.failure();
      band.value = *number;
    }
  }
  // Checked in a fixed order after the walk, so an empty object is reported as lacking "from".
  if (!has_from) return fail(json_read::missing_field("from"));
  if (!has_to) return fail(json_read::missing_field("to"));
  if (!has_value) return fail(json_read::missing_field("value"));
  return band;
}

Result<std::vector<Band>> read_list(const json::Json& value) {
  if (!value.is_array()) return fail(json_read::invalid_type(value, json_read::kExpectedSequence));
  std::vector<Band> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto band = read_band(element);
    if (!band) return band.failure();
    list.push_back(*band);
  }
  return list;
}

}  // namespace

std::string_view name(Key key) { return kKeyNames[index(key)]; }

// Works in two passes: the first checks each list by itself and gathers every edge, the second
// walks the text once and ticks the edges off in ascending order. That way the text is not walked
// again for each band.
bool Styles::valid(std::string_view text) const {
  std::vector<std::uint64_t> edges;
  for (const auto& [key, list] : lists) {
    const double low = kMinimum[index(key)];
    const double high = kMaximum[index(key)];
    // Starts again at 0 for each key, because bands of different keys may overlap freely.
    std::uint64_t end = 0;
    for (const Band& band : list) {
      // A band may start exactly where the last one ended: 0..5 then 5..9 passes, 0..5 then 4..9
      // does not, and 5..5 fails as empty.
      if (band.from < end || band.from >= band.to) return false;
      // Written so that NaN fails too.
      if (!(band.value >= low && band.value <= high)) return false;
      if (key == Key::align && band.value != std::trunc(band.value)) return false;
      end = band.to;
      edges.push_back(band.from);
      edges.push_back(band.to);
    }
  }
  if (edges.empty()) return true;
  std::sort(edges.begin(), edges.end());
  // Touching bands and different keys share edges. The walk meets each offset once, so a repeated
  // edge would never be matched the second time.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  // Every edge must be met at the start of some code point; an edge between
  // the halves of a surrogate pair is skipped over and never met.
  std::size_t matched = 0;
  // Counts UTF-16 units while `byte` counts UTF-8 bytes. For a letter, a four-byte character and a
  // letter, the offsets met are 0, 1 and 3, then 4 at the end. An edge at 2 is never met, so
  // matched stays on it and the result is false.
  std::uint64_t offset = 0;
  for (std::size_t byte = 0; byte < text.size(); byte += utf8::sequence_length(text[byte])) {
    // Returning once the last edge is met keeps matched below edges.size(), so the next access is
    // in bounds.
    if (edges[matched] == offset && ++matched == edges.size()) return true;
    offset += units_of(text[byte]);
  }
  // The end of the text is a boundary too.
  return matched + 1 == edges.size() && edges[matched] == offset;
}

// The result points into the list held by this object, so it must not outlive the object or a
// change to that list.
std::span<const Band> Styles::bands(Key key, std::uint64_t from, std::uint64_t to) const {
  if (from >= to) return {};
  const auto found = lists.find(key);
  if (found == lists.end()) return {};
  const auto& list = found->second;
  // In ordered lists both ends and starts ascend, so each condition holds for a leading run only.
  // With bands 0..5, 5..9 and 12..20 and the range 5..12, first is 1 and last is 2, which leaves
  // just 5..9.
  const std::size_t first = count_leading(list, [from](const Band& b) { return b.to <= from; });
  const std::size_t last = count_leading(list, [to](const Band& b) { return b.from < to; });
  // The two meet when the range falls in a gap: 9..12 in the same list gives 2 and 2. On an
  // unordered list first may even be larger, and last - first would wrap.
  if (first >= last) return {};
  return std::span<const Band>(list).subspan(first, last - first);
}

void Styles::append(const Styles& other, std::uint64_t offset) {
  // Appending to itself would push into the very vector being iterated, which can reallocate it
  // and would keep moving its end. The copy gives the loop a fixed source.
  if (&other == this) {
    const Styles copy = other;
    append(copy, offset);
    return;
  }
  for (const auto& [key, list] : other.lists) {
    auto& target = lists[key];
    for (const Band& band : list) {
      target.push_back(Band{add_saturating(band.from, offset), add_saturating(band.to, offset), band.value});
    }
  }
}

json::Json Styles::to_json() const {
  json::Json out = json::Json::object();
  for (const auto& [key, list] : lists) {
    json::Json bands = json::Json::array();
    for (const Band& band : list) bands.push_back(band_json(band));
    out[std::string(name(key))] = std::move(bands);
  }
  return out;
}

Result<Styles> Styles::read(const json::Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  Styles styles;
  for (const auto& [name, member] : value.items()) {
    // An unknown style name fails the read, unlike an unknown field inside a band, which is passed
    // over.
    auto key = key_named(name);
    if (!key) return key.failure();
    auto list = read_list(member);
    if (!list) return list.failure();
    // A key given twice: the later list replaces the earlier.
    styles.lists[*key] = std::move(*list);
  }
  return styles;
}

// First lists where each stretch ends, then walks the piece to turn those offsets into byte
// slices. For "abcdef" at start 10 with units 6 and a band 12..14 of size 20, the cuts are 12
// without size, 14 with 20 and 16 without, giving "ab", "cd" and "ef". units must be the piece's
// true UTF-16 length, since the last cut lies at start + units and nothing beyond it is emitted.
std::vector<SizedPart> sized_parts(std::string_view piece, std::uint64_t start, std::uint64_t units,
                                   const Styles& styles) {
  std::vector<SizedPart> parts;
  if (piece.empty()) return parts;
  const std::uint64_t end = add_saturating(start, units);
  const auto covering = styles.bands(Key::size, start, end);
  if (covering.empty()) {
    parts.push_back({piece, std::nullopt});
    return parts;
  }

  // Where each stretch ends, and its size.
  struct Cut {
    std::uint64_t at;
    std::optional<double> size;
  };
  std::vector<Cut> cuts;
  std::uint64_t cursor = start;
  for (const Band& band : covering) {
    // The first band may begin before the piece and the last may end after it, so both ends are
    // clamped to the piece.
    const std::uint64_t from = std::max(band.from, start);
    // A gap before the band becomes a stretch of its own without a size; touching bands leave
    // none.
    if (cursor < from) cuts.push_back({from, std::nullopt});
    cursor = std::min(band.to, end);
    cuts.push_back({cursor, band.value});
  }
  if (covering.back().to < end) cuts.push_back({end, std::nullopt});

  std::uint64_t position = start;
  std::size_t byte = 0;
  std::size_t emitted = 0;
  for (const Cut& cut : cuts) {
    // An earlier cut may have moved past this one. With a four-byte character under bands 0..1 and
    // 1..2, the first cut stops at 2 and takes the whole character, so the second has nothing
    // left.
    if (position >= cut.at) continue;
    // Whole code points only: a cut inside a surrogate pair moves past it.
    while (position < cut.at && byte < piece.size()) {
      // Has to come before `byte` advances, since both lines read the lead byte of the same
      // character. The clamp below keeps a sequence cut short at the end of the piece from running
      // past it.
      position += units_of(piece[byte]);
      byte = std::min(byte + utf8::sequence_length(piece[byte]), piece.size());
    }
    if (byte > emitted) {
      parts.push_back({piece.substr(emitted, byte - emitted), cut.size});
      emitted = byte;
    }
  }
  return parts;
}

json::Json Stored::to_json() const {
  json::Json out = json::Json::object();
  out["revision"] = revision;
  out["styles"] = styles.to_json();
  // An entry that was read with an explicit false therefore writes the same bytes, and has the
  // same token, as one that left the field out.
  if (title_line) out["titleLine"] = true;
  return out;
}

Result<Stored> Stored::read(const json::Json& value) {
  Stored entry;
  if (value.is_array()) {
    // The array form takes two or three elements. Too few and too many are told apart so that each
    // failure names its own expectation.
    if (value.size() < 2) return fail(json_read::invalid_length(value.size(), kExpectedStoredElements));
    if (value.size() > 3) return fail(json_read::invalid_length(value.size(), json_read::kExpectedFewer));
    auto revision = json_read::string(value[0]);
    if (!revision) return revision.failure();
    auto styles = Styles::read(value[1]);
    if (!styles) return styles.failure();
    entry.revision = std::move(*revision);
    entry.styles = std::move(*styles);
    if (value.size() == 3) {
      auto title_line = json_read::boolean(value[2]);
      if (!title_line) return title_line.failure();
      entry.title_line = *title_line;
    }
    return entry;
  }
  if (!value.is_object()) return fail(json_read::invalid_type(value, kExpectedStored));
  // Members are walked rather than looked up, so that a repeated field is
  // refused also in a value parsed with repeated keys kept.
  bool has_revision = false, has_styles = false, has_title_line = false;
  // As with bands, unknown members are skipped and the required ones are checked only after the
  // walk, so their order is free.
  for (const auto& [key, member] : value.items()) {
    if (key == "revision") {
      if (has_revision) return fail(json_read::duplicate_field(key));
      has_revision = true;
      auto revision = json_read::string(member);
      if (!revision) return revision.failure();
      entry.revision = std::move(*revision);
    } else if (key == "styles") {
      if (has_styles) return fail(json_read::duplicate_field(key));
      has_styles = true;
      auto styles = Styles::read(member);
      if (!styles) return styles.failure();
      entry.styles = std::move(*styles);
    } else if (key == "titleLine") {
      if (has_title_line) return fail(json_read::duplicate_field(key));
      has_title_line = true;
      auto title_line = json_read::boolean(member);
      if (!title_line) return title_line.failure();
      entry.title_line = *title_line;
    }
  }
  if (!has_revision) return fail(json_read::missing_field("revision"));
  if (!has_styles) return fail(json_read::missing_field("styles"));
  return entry;
}

json::Json to_json(const TypesettingMap& map) {
  json::Json out = json::Json::object();
  for (const auto& [path, entry] : map) out[path] = entry.to_json();
  return out;
}

Result<TypesettingMap> read_map(const json::Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, json_read::kExpectedMap));
  TypesettingMap map;
  for (const auto& [path, member] : value.items()) {
    // One bad entry fails the whole map; no partial map is returned.
    auto entry = Stored::read(member);
    // The path tells the writer which entry of a hand-edited manifest to mend.
    if (!entry) return fail(std::string(kEntryPrefix) + "\"" + path + "\": " + entry.error());
    // A path given twice: the later entry is kept.
    map[path] = std::move(*entry);
  }
  return map;
}

Result<std::string> token(const Stored& entry) {
  // The token depends on these exact bytes, so a change to the fields, their order or the number
  // format in to_json changes the tokens of entries that are otherwise equal.
  auto written = json::compact(entry.to_json());
  if (!written) return written.failure();
  return digest::hex(*written);
}

Result<std::optional<std::string>> token(const Stored* entry) {
  // A missing entry is a success holding no token, distinct from a failure to write an entry that
  // exists.
  if (entry == nullptr) return std::optional<std::string>();
  auto text = token(*entry);
  if (!text) return text.failure();
  return std::optional<std::string>(std::move(*text));
}

json::Json Saved::to_json() const {
  json::Json out = json::Json::object();
  out["styles"] = styles.to_json();
  // Both arms are made json::Json, so the conditional has one type whether or not there is a
  // token.
  out["token"] = token ? json::Json(*token) : json::Json(nullptr);
  out["titleLine"] = title_line;
  return out;
}

}  // namespace velloma::typography
