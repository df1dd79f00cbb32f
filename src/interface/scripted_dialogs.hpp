// Dialogs answered from a list given in advance instead of by a writer: the
// command driver, the tests and the window under automation use it, so a
// dialog never waits for somebody who is not there.
//
// Answers are taken in the order the dialogs open: a path (a folder or save
// dialog), a list of paths (an open-files dialog), null (cancel, or Cancel of
// a message box) or true/false (a message box). Each dialog is announced
// before it is answered as a JSON object with "kind" ("files", "folder",
// "save", "message"), "title", and per kind "filters", "name" (the proposed
// file name) or "message". A dialog with no answer left, or an answer of
// the wrong kind, fails the command that opened it.
//
// Threads: any; dialogs are answered one at a time, in the order they ask.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma {

inline constexpr std::string_view kNoAnswerLeft = "no scripted answer is left for the dialog";

class ScriptedDialogs {
 public:
  using Announce = std::function<void(const json::Json& announcement)>;

  // `answers` that are not a JSON list count as none.
  ScriptedDialogs(json::Json answers, Announce announce);

  // The answers from now on; those not taken yet are dropped.
  void replace(json::Json answers);

  Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::string_view title,
                                                                       const std::vector<FileFilter>& filters);
  Result<std::optional<std::filesystem::path>> open_folder(std::string_view title);
  Result<std::optional<std::filesystem::path>> save_file(std::string_view title, std::string_view name,
                                                         const std::vector<FileFilter>& filters);
  Result<bool> message(std::string_view title, std::string_view text);

 private:
  // Announces a dialog and takes the next answer.
  Result<json::Json> answer(const json::Json& announcement);

  std::mutex mutex_;
  json::Json answers_;
  std::size_t next_ = 0;
  Announce announce_;
};

}  // namespace velloma
