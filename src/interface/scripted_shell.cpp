/*
 * Runs the shell's duties without a GUI: a worker thread plays the main thread, a record stands
 * for the window, and the sink receives the events. Work enters through `post_main` and is taken
 * by `run_main` one piece at a time. `main_mutex_` guards the queue and its two end flags,
 * `window_mutex_` the window record, theme and menu bar; neither is held while posted work starts
 * or the sink is called from here.
 */
#include "interface/scripted_shell.hpp"

namespace velloma {

namespace fs = std::filesystem;
using json::Json;


// The worker starts in the last initialiser, and `main_` is also declared last, so the mutexes,
// queue and flags it uses already exist. Keep that member at the end.
ScriptedShell::ScriptedShell(fs::path data, std::optional<fs::path> documents, Json answers, EventSink events)
    : data_(std::move(data)),
      documents_(std::move(documents)),
      events_(std::move(events)),
      dialogs_(std::move(answers), [this](const Json& announcement) { (void)emit(kDialogEvent, announcement); }),
      main_([this] { run_main(); }) {}

ScriptedShell::~ScriptedShell() {
  {
    // The flag is set under the lock so the worker cannot miss it between testing its condition
    // and going to sleep. The lock is released before the join, since the worker needs it to
    // finish.
    std::lock_guard lock(main_mutex_);
    stopping_ = true;
  }
  main_wake_.notify_all();
  main_.join();
}

void ScriptedShell::run_main() {
  std::unique_lock lock(main_mutex_);
  for (;;) {
    main_wake_.wait(lock, [this] { return stopping_ || !main_queue_.empty(); });
    // An empty queue here means the shell is stopping. Work still queued at that moment is run
    // first, so destruction drains the queue, unlike `end_loop`.
    if (main_queue_.empty()) return;
    auto work = std::move(main_queue_.front());
    main_queue_.pop_front();
    // Unlocked while the work runs, so it may itself post more work.
    lock.unlock();
    work();
    lock.lock();
  }
}

Result<fs::path> ScriptedShell::data_dir() { return data_; }

Result<fs::path> ScriptedShell::documents_dir() {
  if (!documents_) return fail("unknown path");
  return *documents_;
}

Result<void> ScriptedShell::post_main(std::function<void()> work) {
  {
    // Testing `ended_` and queueing happen under one hold, so nothing can slip in after `end_loop`
    // has emptied the queue.
    std::lock_guard lock(main_mutex_);
    if (ended_) return fail(std::string(kLoopEnded));
    main_queue_.push_back(std::move(work));
  }
  main_wake_.notify_one();
  return {};
}

// Work that is already running has left the queue and is not counted.
std::size_t ScriptedShell::pending_main() {
  std::lock_guard lock(main_mutex_);
  return main_queue_.size();
}

// Work already running is not interrupted. A caller in `wait_on_main` whose work is dropped gets
// its failure text through the broken promise.
void ScriptedShell::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(main_mutex_);
    ended_ = true;
    dropped.swap(main_queue_);
  }
  // Destroyed outside the lock: the work may own promises whose waiters wake.
}

bool ScriptedShell::has_window() {
  std::lock_guard lock(window_mutex_);
  return window_.exists;
}

Result<void> ScriptedShell::window(WindowRequest request) {
  return post_main([this, request] {
    // Indexed by the request's numeric value, so the names must keep the order of `WindowRequest`:
    // `unmaximize` is 2 and picks "unmaximize".
    static constexpr const char* kNames[] = {"minimize", "maximize", "unmaximize", "fullscreen", "unfullscreen",
                                             "destroy"};
    {
      // The inner block frees the lock before the event goes out, so the sink can call
      // `window_record` without blocking itself.
      std::lock_guard lock(window_mutex_);
      switch (request) {
        case WindowRequest::minimize: window_.minimized = true; break;
        case WindowRequest::maximize: window_.maximized = true; break;
        case WindowRequest::unmaximize: window_.maximized = false; break;
        case WindowRequest::fullscreen: window_.fullscreen = true; break;
        case WindowRequest::unfullscreen: window_.fullscreen = false; break;
        case WindowRequest::destroy: window_.exists = false; break;
      }
    }
    (void)emit(kWindowEvent, Json(kNames[static_cast<int>(request)]));
  });
}

// The question queues behind earlier requests, so asking right after posting `maximize` sees it
// applied.
Result<bool> ScriptedShell::window_state(WindowQuery query) {
  return wait_on_main<bool>(*this, [this, query] {
    std::lock_guard lock(window_mutex_);
    return query == WindowQuery::maximized ? window_.maximized : window_.fullscreen;
  });
}

void ScriptedShell::plain_paste() { (void)emit(kPasteEvent, nullptr); }

void ScriptedShell::set_dark(bool dark) {
  std::lock_guard lock(window_mutex_);
  dark_ = dark;
}

// A set failure text returns before `bar_` is touched, so `menu_bar` still answers the previous
// bar.
Result<void> ScriptedShell::install_menu_bar(const menus::Bar& bar) {
  std::lock_guard lock(window_mutex_);
  if (bar_failure_) return fail(*bar_failure_);
  bar_ = bar;
  return {};
}

ScriptedShell::WindowRecord ScriptedShell::window_record() {
  std::lock_guard lock(window_mutex_);
  return window_;
}

std::optional<bool> ScriptedShell::dark() {
  std::lock_guard lock(window_mutex_);
  return dark_;
}

std::optional<menus::Bar> ScriptedShell::menu_bar() {
  std::lock_guard lock(window_mutex_);
  return bar_;
}

void ScriptedShell::fail_menu_bars(std::optional<std::string> text) {
  std::lock_guard lock(window_mutex_);
  bar_failure_ = std::move(text);
}

// Runs the sink on the calling thread: the worker for window events, the asking thread for
// dialogs. The sink must therefore cope with concurrent calls. An empty sink still counts as
// success.
Result<void> ScriptedShell::emit(std::string_view event, const Json& payload) {
  if (events_) events_(event, payload);
  return {};
}

// The dialog calls run on the caller's thread, and their announcements come back through `emit`.
Result<std::optional<std::vector<fs::path>>> ScriptedShell::open_files(std::string_view title,
                                                                       const std::vector<FileFilter>& filters) {
  return dialogs_.open_files(title, filters);
}

Result<std::optional<fs::path>> ScriptedShell::open_folder(std::string_view title) {
  return dialogs_.open_folder(title);
}

Result<std::optional<fs::path>> ScriptedShell::save_file(std::string_view title, std::string_view name,
                                                         const std::vector<FileFilter>& filters) {
  return dialogs_.save_file(title, name, filters);
}

Result<bool> ScriptedShell::message(std::string_view title, std::string_view text) {
  return dialogs_.message(title, text);
}

}  // namespace velloma
