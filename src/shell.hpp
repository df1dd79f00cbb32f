// Everything the core asks of the application shell: its folders, the main
// thread, events to the page and the native dialogs. The GTK shell implements
// it for the window; `ScriptedShell` implements it headless for tests and the
// command driver. The core never includes a GUI toolkit.
//
// Threads: every method may be called from any thread. Dialogs block their
// caller until the writer answers; they are never shown under the library
// lock.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace velloma {

// A named group of file extensions for the open and save dialogs.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The application's local data folder (settings, grants, caches).
  virtual Result<std::filesystem::path> data_dir() = 0;
  // The user's Documents folder; "unknown path" when the system names none.
  virtual Result<std::filesystem::path> documents_dir() = 0;

  // Runs `work` on the main thread, later; nothing waits for it.
  virtual void post_main(std::function<void()> work) = 0;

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
};

}  // namespace velloma
