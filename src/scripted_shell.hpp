// A shell without a window: given folders, a list of answers for the dialogs
// in the order they open, and a sink for events. Tests and the command driver
// run the core through it.
//
// Each dialog is announced as the event "dialog" before it is answered. A
// dialog with no answer left, or an answer of the wrong kind, fails the
// command that opened it instead of waiting.
// Threads: any; work posted to the main thread runs on one thread of its own,
// in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "json.hpp"
#include "shell.hpp"

namespace velloma {

inline constexpr std::string_view kDialogEvent = "dialog";

class ScriptedShell : public Shell {
 public:
  using EventSink = std::function<void(std::string_view event, const json::Json& payload)>;

  // `documents` none: the system names no Documents folder. `answers` is a
  // JSON list: a path, a list of paths, null (cancel) or true/false.
  ScriptedShell(std::filesystem::path data, std::optional<std::filesystem::path> documents, json::Json answers,
                EventSink events);
  ~ScriptedShell() override;

  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> documents_dir() override;
  void post_main(std::function<void()> work) override;
  Result<void> emit(std::string_view event, const json::Json& payload) override;
  Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::string_view title,
                                                                       const std::vector<FileFilter>& filters) override;
  Result<std::optional<std::filesystem::path>> open_folder(std::string_view title) override;
  Result<std::optional<std::filesystem::path>> save_file(std::string_view title, std::string_view name,
                                                         const std::vector<FileFilter>& filters) override;
  Result<bool> message(std::string_view title, std::string_view text) override;

 private:
  // Announces a dialog and takes the next answer.
  Result<json::Json> answer(json::Json announcement);
  void run_main();

  std::filesystem::path data_;
  std::optional<std::filesystem::path> documents_;
  std::mutex answers_mutex_;
  json::Json answers_;
  std::size_t next_answer_ = 0;
  EventSink events_;

  std::mutex main_mutex_;
  std::condition_variable main_wake_;
  std::deque<std::function<void()>> main_queue_;
  bool stopping_ = false;
  std::thread main_;
};

}  // namespace velloma
