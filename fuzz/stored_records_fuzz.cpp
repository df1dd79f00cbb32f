// libFuzzer target for the records the core reads back from a root, its cache
// databases and the data folder. The first byte picks the record (its value
// plus one, modulo seven, so the ASCII digits 0 to 6 name them in order); the
// rest is the stored bytes:
//   0 the manifest ".novel/manifest.json", as the file holds it;
//   1 the "value" of `cache_analysis`, whose headings become the text column
//     of an analysis row (a column the core writes and never reads back:
//     it must still read as the same headings);
//   2 the summary column of a book outline cache row, the one cached value
//     the core reads back;
//   3 a mind map file in ".novel/maps";
//   4 the purge journal ".velloma-purge.json";
//   5 a renumbering backup: the rest as the compact manifest copy, and as the
//     old bytes of a manuscript that goes into a ".gz" file;
//   6 the settings file "workspace-v11.json".
//
// What must hold for every input: no crash, no sanitizer report, memory
// within the fuzzer's limit; a refusal comes with an error text; and what a
// reader accepts, the project's own writer writes, the reader takes that back
// as the same record, and writing it again gives the same bytes. A backup
// member inflates to exactly the bytes put in.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/gzip.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/utf8.hpp"
#include "library/library.hpp"
#include "library/manifest.hpp"
#include "library/outline_store.hpp"
#include "library/trash.hpp"
#include "outline/diagrams.hpp"
#include "outline/outline.hpp"
#include "gunzip.hpp"
#include "promise.hpp"

namespace {

using namespace velloma;

// A refusal must say why.
template <class T>
bool refused(const Result<T>& read) {
  if (read) return false;
  PROMISE(!read.error().empty());
  return true;
}

// A written form read back must give the record read first, and writing that
// again the same bytes.
template <class T, class Read, class Write, class Same>
void round_trip(const T& first, Read read, Write write, Same same) {
  auto written = write(first);
  PROMISE(written);  // whatever was read has a written form
  auto second = read(*written);
  PROMISE(second && same(first, *second));
  auto again = write(*second);
  PROMISE(again && *again == *written);
}

template <class T>
bool equal(const T& a, const T& b) {
  return a == b;
}

// Unknown values keep their keys in file order in memory, and are written
// sorted; as JSON values they are the same either way.
outline_store::Manifest sorted_unknowns(outline_store::Manifest manifest) {
  for (auto& [key, value] : manifest.other) value = json::sorted(value);
  return manifest;
}

bool same_manifest(const outline_store::Manifest& a, const outline_store::Manifest& b) {
  return sorted_unknowns(a) == sorted_unknowns(b);
}

void manifest_file(std::string_view bytes) {
  auto manifest = outline_store::read_manifest(bytes);
  if (refused(manifest)) return;
  round_trip(*manifest, outline_store::read_manifest, outline_store::write_pretty, same_manifest);
  auto pretty = outline_store::write_pretty(*manifest);
  PROMISE(pretty->ends_with('\n'));
  // The three forms hold the same members in the same order.
  auto compact = outline_store::write_compact(*manifest);
  PROMISE(compact);
  json::Json flattened = json::Json::object();
  outline_store::write_flattened(*manifest, flattened);
  auto from_pretty = json::parse(*pretty);
  auto from_compact = json::parse(*compact);
  PROMISE(from_pretty && from_compact && *from_pretty == *from_compact);
  PROMISE(*json::compact(flattened) == *compact);
}

// The headings column of an analysis row: a compact array of headings.
Result<std::vector<outline_store::Heading>> read_headings(std::string_view text) {
  auto parsed = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  if (!parsed) return parsed.failure();
  return json_read::list(*parsed, outline_store::read_heading);
}

Result<std::string> write_headings(const std::vector<outline_store::Heading>& headings) {
  return json::compact(outline_store::to_json(headings));
}

void analysis_row(std::string_view bytes) {
  // The command's arguments are parsed with repeated keys kept.
  auto value = json::parse(bytes, {.duplicates = json::DuplicateKeys::keep});
  if (refused(value)) return;
  auto metrics = outline_store::read_metrics(*value);
  if (refused(metrics)) return;
  round_trip(metrics->headings, read_headings, write_headings, equal<std::vector<outline_store::Heading>>);
}

Result<std::string> write_summary(const outline::Summary& summary) {
  return json::compact(outline::to_json(summary));
}

void outline_row(std::string_view bytes) {
  auto summary = outline::read_summary(bytes);
  if (refused(summary)) return;
  round_trip(*summary, outline::read_summary, write_summary, equal<outline::Summary>);
}

Result<std::string> write_map(const diagrams::Diagram& diagram) { return diagram.file_text(); }

void map_file(std::string_view bytes) {
  auto diagram = diagrams::Diagram::read_file(bytes);
  if (refused(diagram)) return;
  round_trip(*diagram, diagrams::Diagram::read_file, write_map, equal<diagrams::Diagram>);
  // What `load_diagram` replies with has a written form too.
  PROMISE(json::compact(diagrams::Saved{std::nullopt, diagram->changes}.to_json()).ok());
}

// The rule for a trash key, by code points: what recovery may join to the
// staging folder.
bool plain_key(std::string_view key) {
  if (key.empty() || key.front() == '.') return false;
  for (char32_t c : utf8::to_utf32(key)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == ':' || c == '\\') return false;
  }
  return true;
}

void purge_journal(std::string_view bytes) {
  // A journal that is not one is skipped, never an error: no text to check.
  auto journal = trash::read_journal(bytes);
  if (!journal) return;
  const std::string text = trash::journal_text(*journal);
  auto again = trash::read_journal(text);
  PROMISE(again && *again == *journal);
  PROMISE(trash::journal_text(*again) == text);
  for (const auto& [key, rel] : *journal) {
    const bool valid = trash::valid_key(key);
    PROMISE(valid == plain_key(key));
    // A valid key names an entry directly inside the staging folder.
    const std::filesystem::path staged = std::filesystem::path("/staging") / key;
    PROMISE(!valid || (staged.parent_path() == "/staging" && staged.filename() == key));
  }
}

void renumber_backup(std::string_view bytes) {
  auto manifest = outline_store::read_manifest(bytes);
  if (!refused(manifest)) {
    round_trip(*manifest, outline_store::read_manifest, outline_store::write_compact, same_manifest);
  }
  auto member = gzip::member(bytes, 1);
  PROMISE(member);
  PROMISE(velloma::testing::gunzip(*member) == bytes);
  PROMISE(*gzip::member(bytes, 1) == *member);
}

void settings_file(std::string_view bytes) {
  auto settings = library::read_settings(bytes);
  if (refused(settings)) return;
  round_trip(*settings, library::read_settings, library::write_settings, equal<library::Settings>);
  PROMISE(library::write_settings(*settings)->ends_with('}'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch ((data[0] + 1) % 7) {
    case 0: manifest_file(rest); break;
    case 1: analysis_row(rest); break;
    case 2: outline_row(rest); break;
    case 3: map_file(rest); break;
    case 4: purge_journal(rest); break;
    case 5: renumber_backup(rest); break;
    default: settings_file(rest); break;
  }
  return 0;
}
