/*
 * Plays the native dialogs from a prepared JSON list. Every dialog method describes itself as a
 * JSON object, hands that to `answer`, which announces it and takes the next entry, and then
 * checks that the entry has the type this dialog expects. The mutex covers the list, the position
 * in it and the announcement, while the type check runs on the caller's own copy.
 */
#include "interface/scripted_dialogs.hpp"

namespace velloma {

namespace fs = std::filesystem;
using json::Json;

namespace {

// A lone path or null is not wrapped into a list; it becomes an empty one, so the first dialog
// already finds no answer.
Json listed(Json answers) { return answers.is_array() ? std::move(answers) : Json::array(); }

// Each filter becomes a pair of name and extension list, for example ["Text", ["md", "txt"]].
Json filters_json(const std::vector<FileFilter>& filters) {
  Json out = Json::array();
  for (const auto& filter : filters) {
    Json extensions = Json::array();
    for (const auto& e : filter.extensions) extensions.push_back(e);
    out.push_back(Json::array({filter.name, std::move(extensions)}));
  }
  return out;
}

// Needs a string under "kind", which every announcement built below has.
Failure wrong_answer(const Json& announcement) {
  return fail("the scripted answer does not fit the " + announcement["kind"].get<std::string>() + " dialog");
}

}  // namespace

ScriptedDialogs::ScriptedDialogs(Json answers, Announce announce)
    : answers_(listed(std::move(answers))), announce_(std::move(announce)) {}

// The position must go back to 0 together with the new list, or its first entries would be
// skipped.
void ScriptedDialogs::replace(Json answers) {
  std::lock_guard lock(mutex_);
  answers_ = listed(std::move(answers));
  next_ = 0;
}

// The lock is held while the announcement runs, so that announcements and answers pair up in the
// same order across threads. The callback must therefore not open a dialog or call `replace` on
// this object, which would wait for the same mutex.
Result<Json> ScriptedDialogs::answer(const Json& announcement) {
  std::lock_guard lock(mutex_);
  if (announce_) announce_(announcement);
  if (next_ >= answers_.size()) return fail(std::string(kNoAnswerLeft));
  // The entry is used up even if the caller then rejects its type; the next dialog gets the one
  // after it.
  return answers_[next_++];
}

Result<std::optional<std::vector<fs::path>>> ScriptedDialogs::open_files(std::string_view title,
                                                                         const std::vector<FileFilter>& filters) {
  Json announcement = {{"kind", "files"}, {"title", title}, {"filters", filters_json(filters)}};
  auto given = answer(announcement);
  if (!given) return given.failure();
  // Null means cancelled and gives an empty optional, whereas an empty list gives an optional
  // holding no paths.
  if (given->is_null()) return std::optional<std::vector<fs::path>>();
  if (!given->is_array()) return wrong_answer(announcement);
  std::vector<fs::path> paths;
  for (const auto& p : *given) {
    // One entry that is not a string fails the whole answer; no partial list is returned.
    if (!p.is_string()) return wrong_answer(announcement);
    paths.emplace_back(p.get<std::string>());
  }
  return std::optional<std::vector<fs::path>>(std::move(paths));
}

Result<std::optional<fs::path>> ScriptedDialogs::open_folder(std::string_view title) {
  Json announcement = {{"kind", "folder"}, {"title", title}};
  auto given = answer(announcement);
  if (!given) return given.failure();
  if (given->is_null()) return std::optional<fs::path>();
  if (!given->is_string()) return wrong_answer(announcement);
  return std::optional<fs::path>(given->get<std::string>());
}

Result<std::optional<fs::path>> ScriptedDialogs::save_file(std::string_view title, std::string_view name,
                                                           const std::vector<FileFilter>& filters) {
  Json announcement = {{"kind", "save"}, {"title", title}, {"filters", filters_json(filters)}, {"name", name}};
  auto given = answer(announcement);
  if (!given) return given.failure();
  if (given->is_null()) return std::optional<fs::path>();
  if (!given->is_string()) return wrong_answer(announcement);
  return std::optional<fs::path>(given->get<std::string>());
}

Result<bool> ScriptedDialogs::message(std::string_view title, std::string_view text) {
  Json announcement = {{"kind", "message"}, {"title", title}, {"message", text}};
  auto given = answer(announcement);
  if (!given) return given.failure();
  // Null counts as Cancel, the same result as an explicit false.
  if (given->is_null()) return false;
  if (!given->is_boolean()) return wrong_answer(announcement);
  return given->get<bool>();
}

}  // namespace velloma
