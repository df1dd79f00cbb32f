// A shell without a window: given folders, a list of answers for the dialogs
// in the order they open (`ScriptedDialogs`), and a sink for events. Tests and
// the command driver run the core through it.
//
// Each dialog is announced as the event "dialog" before it is answered. A
// dialog with no answer left, or an answer of the wrong kind, fails the
// command that opened it instead of waiting.
//
// The main window is a record of its state: requests change it on the main
// thread and are announced as the event "window" with the request's name; a
// plain paste is announced as "paste"; the theme and the last menu bar are
// kept for inspection, and a menu bar can be made to fail.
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

#include "base/json.hpp"
#include "interface/scripted_dialogs.hpp"
#include "interface/shell.hpp"

namespace velloma {

inline constexpr std::string_view kDialogEvent = "dialog";
inline constexpr std::string_view kWindowEvent = "window";
inline constexpr std::string_view kPasteEvent = "paste";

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
  Result<void> post_main(std::function<void()> work) override;
  Result<void> emit(std::string_view event, const json::Json& payload) override;
  Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::string_view title,
                                                                       const std::vector<FileFilter>& filters) override;
  Result<std::optional<std::filesystem::path>> open_folder(std::string_view title) override;
  Result<std::optional<std::filesystem::path>> save_file(std::string_view title, std::string_view name,
                                                         const std::vector<FileFilter>& filters) override;
  Result<bool> message(std::string_view title, std::string_view text) override;
  bool has_window() override;
  Result<void> window(WindowRequest request) override;
  Result<bool> window_state(WindowQuery query) override;
  void plain_paste() override;
  void set_dark(bool dark) override;
  Result<void> install_menu_bar(const menus::Bar& bar) override;

  // Inspection and seams for tests.
  struct WindowRecord {
    bool exists = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
  };
  WindowRecord window_record();
  std::optional<bool> dark();
  std::optional<menus::Bar> menu_bar();
  // A failure text for every later menu bar; none to succeed again.
  void fail_menu_bars(std::optional<std::string> text);
  // How much posted work waits to run.
  std::size_t pending_main();
  // The event loop ends: work not yet run is dropped unrun and later posts
  // are refused.
  void end_loop();

 private:
  void run_main();

  std::filesystem::path data_;
  std::optional<std::filesystem::path> documents_;
  EventSink events_;
  ScriptedDialogs dialogs_;

  std::mutex main_mutex_;
  std::condition_variable main_wake_;
  std::deque<std::function<void()>> main_queue_;
  bool stopping_ = false;
  bool ended_ = false;

  std::mutex window_mutex_;
  WindowRecord window_;
  std::optional<bool> dark_;
  std::optional<menus::Bar> bar_;
  std::optional<std::string> bar_failure_;

  std::thread main_;
};

}  // namespace velloma
