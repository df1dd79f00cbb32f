// The application shell on GTK 3 and WebKitGTK: one window "main" holding
// the native menu bar above the web view that shows the embedded page.
//
// Promises: the page is served only from the files compiled into the
// executable, commands are accepted only as POSTs from the page's own origin
// and are answered on the main thread, events reach the page only on the main
// thread, and an event counts as delivered only when the page listens for
// it. The window's close button and the system's quit request are handed to
// the page, which closes the window itself with `window_action` "close"; a
// page that cannot answer (not loaded yet, its web process gone) never holds
// the window open.
//
// Threads: the object lives on the main thread. The `Shell` methods may be
// called from any thread unless the interface says "main thread only".
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/blocking_pool.hpp"
#include "commands/call_gate.hpp"
#include "commands/commands.hpp"
#include "interface/ipc.hpp"
#include "interface/scripted_dialogs.hpp"
#include "interface/shell.hpp"

namespace velloma::gtk {

inline constexpr std::string_view kApplicationId = "org.velloma.reredi";
inline constexpr std::string_view kCloseRequestEvent = "window-close-requested";

// The page's fonts: the web process reads our fontconfig file, which maps
// the faces the typesetting names ("PingFang SC") to faces installed here,
// so the page measures text as the preview and the PDF do. The variable is
// inherited by the web process, so it is set before any thread starts
// (from `main`); the sandbox must also let that process read the file's
// folder, which the context arranges before its view exists. A file that
// cannot be read changes nothing: the system's configuration stays.
void export_fonts_conf();

struct Options {
  // Test-only: WebDriver may drive the view, and the native dialogs take
  // their answers from the "dialogs" hook instead of showing.
  bool automation = false;
  bool report_start = false;  // benchmark: say when the page's first call came, then log every call
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(Options options);
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;
  ~GtkShell() override = default;

  // Start-up, on the main thread, in order: the web context with its scheme,
  // then the window, then `setup` (stored handle, first menu bar).
  void start(GtkApplication* application);

  // The system asks the application to quit (a signal, the session's end).
  void quit_request();

  // Ends the process once the main window is gone: no new command call is
  // accepted, the calls in flight get a few seconds, then the process exits
  // with status 0.
  [[noreturn]] void finish();

  // Shell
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

  // Main thread: a drop of local files at a point of the view in logical
  // pixels.
  void drop(std::vector<std::filesystem::path> paths, double x, double y);

  // Main thread: hands an event to the page's dispatcher, then calls `done`
  // (if given) with whether a listener took it; false also when the page is
  // not there to answer (loading, or its web process gone).
  void dispatch(std::string_view event, const json::Json& payload, std::function<void(bool)> done);

  // Main thread, for the test hooks.
  WebKitWebView* view() { return view_; }
  GtkWidget* main_window() { return window_; }
  GtkWidget* menu_bar() { return menu_bar_; }
  bool automation() const { return options_.automation; }
  bool report_start() const { return options_.report_start; }
  ipc::CommandTable& commands() { return table_; }
  CallGate& gate() { return gate_; }
  // Under automation only; null otherwise.
  ScriptedDialogs* scripted_dialogs() { return scripted_dialogs_.get(); }

 private:
  void create_context();
  void create_window(GtkApplication* application);
  void setup();

  template <class T>
  Result<T> on_main(std::function<T()> work);

  Options options_;
  BlockingPool pool_;
  ipc::Reredi state_;
  // The preview state is registered with the command state, both empty.
  word_preview::Preview preview_;
  search::Indexers indexers_{pool_};
  ipc::CommandTable table_{ipc::Context{state_, *this, pool_, preview_, indexers_}};
  CallGate gate_;
  std::unique_ptr<ScriptedDialogs> scripted_dialogs_;

  std::atomic<bool> loop_ended_{false};
  std::atomic<bool> window_alive_{false};
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
};

// Runs `work` on the main thread and waits for its value; on the main thread
// it runs at once.
template <class T>
Result<T> GtkShell::on_main(std::function<T()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  return wait_on_main<T>(*this, std::move(work));
}

}  // namespace velloma::gtk
