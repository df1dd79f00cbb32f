// The JSON forms of the outline records, and the reading of a stored summary.
#include <array>

#include "base/json_read.hpp"
#include "outline/outline.hpp"

namespace velloma::outline {

using json::Json;

namespace {

// Writes into the caller's object, so in a file entry the summary's keys stand beside "at" and
// "revision" instead of in an object of their own.
void put_summary(Json& out, const Summary& summary) {
  out["words"] = summary.words;
  out["units"] = summary.units;
  out["title"] = summary.title;
  out["headings"] = outline_store::to_json(summary.headings);
}

// A stored heading is an object only, as the writer leaves it.
Result<outline_store::Heading> read_stored_heading(const Json& value) {
  if (!value.is_object()) return fail(json_read::invalid_type(value, "struct Heading"));
  return outline_store::read_heading(value);
}

}  // namespace

// The form `store_summaries` puts in the cache and `read_summary` takes back; a key renamed here
// but not there makes stored records unreadable.
Json to_json(const Summary& summary) {
  Json out = Json::object();
  put_summary(out, summary);
  return out;
}

Json to_json(const OutlineFile& file) {
  Json out = Json::object();
  out["at"] = library::to_json(file.at);
  out["revision"] = file.revision;
  put_summary(out, file.summary);
  return out;
}

Json to_json(const Paragraph& paragraph) {
  Json out = Json::object();
  out["from"] = paragraph.from;
  out["title"] = paragraph.title;
  return out;
}

Result<Summary> read_summary(std::string_view text) {
  // Repeated keys are kept so that `fields` can refuse them.
  auto parsed = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  if (!parsed) return parsed.failure();
  if (!parsed->is_object()) return fail(json_read::invalid_type(*parsed, "struct Summary"));
  auto found = json_read::fields(*parsed, "Summary", {"words", "units", "title", "headings"}, 4);
  if (!found) return found.failure();
  const auto& f = *found;
  // Values stand in the order of the names asked for, so the index also picks the name to report:
  // with only "words" present, the error names "units".
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!f[i]) return fail(json_read::missing_field(std::array{"words", "units", "title", "headings"}[i]));
  }
  Summary summary;
  // The loop above has made sure that each entry is set before it is dereferenced. The first value
  // of a wrong type ends the reading; `cached` takes that failure as a miss, and the summary is
  // computed again.
  auto words = json_read::u64(*f[0]);
  if (!words) return words.failure();
  auto units = json_read::u64(*f[1]);
  if (!units) return units.failure();
  auto title = json_read::string(*f[2]);
  if (!title) return title.failure();
  auto headings = json_read::list(*f[3], read_stored_heading);
  if (!headings) return headings.failure();
  return Summary{*words, *units, std::move(*title), std::move(*headings)};
}

}  // namespace velloma::outline
