// Everything the core asks of the application shell: its folders, the main
// thread, events to the page, the native dialogs, the main window, its theme
// and its menu bar. The GTK shell implements it for the window;
// `ScriptedShell` implements it headless for tests and the command driver.
// The core never includes a GUI toolkit.
//
// Threads: every method may be called from any thread unless it says "main
// thread only". Dialogs block their caller until the writer answers; they are
// never shown under the library lock.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/menu_bar.hpp"
#include "base/result.hpp"

namespace velloma {

// A named group of file extensions for the open and save dialogs.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The shell's text when its event loop has ended and takes no more work.
inline constexpr std::string_view kLoopEnded = "runtime error: failed to send message to the webview";

// Changes of the main window, carried out on the main thread.
enum class WindowRequest { minimize, maximize, unmaximize, fullscreen, unfullscreen, destroy };
// Questions about the main window, answered by the main thread.
enum class WindowQuery { maximized, fullscreen };

class Shell {
 public:
  virtual ~Shell() = default;

  // The application's local data folder (settings, grants, caches).
  virtual Result<std::filesystem::path> data_dir() = 0;
  // The user's Documents folder; "unknown path" when the system names none.
  virtual Result<std::filesystem::path> documents_dir() = 0;

  // Runs `work` on the main thread, later; nothing waits for it. After the
  // event loop has ended the work is dropped unrun and "runtime error: ..."
  // answered.
  virtual Result<void> post_main(std::function<void()> work) = 0;

  // Sends a named event with its payload to the page.
  virtual Result<void> emit(std::string_view event, const json::Json& payload) = 0;

  // Native dialogs; none means the writer cancelled.
  virtual Result<std::optional<std::vector<std::filesystem::path>>> open_files(
      std::string_view title, const std::vector<FileFilter>& filters) = 0;
  virtual Result<std::optional<std::filesystem::path>> open_folder(std::string_view title) = 0;
  virtual Result<std::optional<std::filesystem::path>> save_file(std::string_view title, std::string_view name,
                                                                 const std::vector<FileFilter>& filters) = 0;
  // An OK/Cancel box: true for OK.
  virtual Result<bool> message(std::string_view title, std::string_view text) = 0;

  // Whether the main window exists; once destroyed it never comes back.
  virtual bool has_window() = 0;
  // Posts a change of the main window; answers once posted.
  virtual Result<void> window(WindowRequest request) = 0;
  // Asks the main thread about the main window and waits for the answer.
  virtual Result<bool> window_state(WindowQuery query) = 0;

  // Main thread only: pastes the clipboard as plain text into whatever has
  // the keyboard focus; does nothing when nothing takes it.
  virtual void plain_paste() = 0;
  // Main thread only: the application's theme, always set explicitly.
  virtual void set_dark(bool dark) = 0;
  // Main thread only: replaces the whole menu bar; on failure the previous
  // bar stays.
  virtual Result<void> install_menu_bar(const menus::Bar& bar) = 0;
};

// Runs `work` on the main thread through `post_main` and waits for its
// value: the shell's text when it takes no more work, `dropped` when the work
// was dropped unrun. Never called on the main thread, which would wait for
// itself.
template <class T>
Result<T> wait_on_main(Shell& shell, std::function<T()> work, std::string_view dropped = kLoopEnded) {
  // The posted work owns the sending end; dropping it unrun breaks the promise.
  auto sender = std::make_shared<std::promise<T>>();
  auto answer = sender->get_future();
  auto posted = shell.post_main([sender, work = std::move(work)] { sender->set_value(work()); });
  if (!posted) return posted.failure();
  sender.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(std::string(dropped));
  }
}

}  // namespace velloma
