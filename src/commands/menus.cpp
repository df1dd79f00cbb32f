/*
 * Connects menu and window requests to the shell. Building the bar and emitting a click are single
 * calls, while the two commands hand work to the main thread and turn its outcome into a JSON null
 * or a failure. They differ in what they report: `window_action` knows only whether the request
 * was posted, `appearance` also whether the step succeeded.
 */
#include "commands/menus.hpp"

namespace velloma::menus {

Result<void> build(Shell& shell, const Flags& flags) { return shell.install_menu_bar(bar(flags)); }

void event(Shell& shell, std::string_view id) { (void)shell.emit(kMenuEvent, json::Json(std::string(id))); }

Result<json::Json> window_action(Shell& shell, WindowAction action) {
  if (!shell.has_window()) return fail(std::string(kNoWindow));
  Result<void> posted;
  switch (action) {
    case WindowAction::minimize:
      posted = shell.window(WindowRequest::minimize);
      break;
    case WindowAction::fit: {
      // A question that fails counts as "not maximised".
      const auto maximized = shell.window_state(WindowQuery::maximized);
      posted = shell.window(maximized && *maximized ? WindowRequest::unmaximize : WindowRequest::maximize);
      break;
    }
    case WindowAction::fullscreen: {
      // The same rule as for maximising: a failed question leads to the request for full screen.
      const auto full = shell.window_state(WindowQuery::fullscreen);
      posted = shell.window(full && *full ? WindowRequest::unfullscreen : WindowRequest::fullscreen);
      break;
    }
    case WindowAction::close:
      // Destroyed without a close request, so the page's veto is not asked.
      posted = shell.window(WindowRequest::destroy);
      break;
    case WindowAction::paste:
      // The step holds a reference and may run after this call has returned, so the shell must
      // outlive it.
      posted = shell.post_main([&shell] { shell.plain_paste(); });
      break;
  }
  if (!posted) return posted.failure();
  return json::Json(nullptr);
}

Result<json::Json> appearance(Shell& shell, const Flags& flags) {
  auto outcome = wait_on_main<Result<void>>(
      shell,
      [&shell, flags] {
        shell.set_dark(flags.dark);  // stays set even when the build fails
        return build(shell, flags);
      },
      kClosedChannel);
  // The outer result tells whether the step ran at all, the inner one how the build went.
  if (!outcome) return outcome.failure();
  if (!*outcome) return outcome->failure();
  return json::Json(nullptr);
}

}  // namespace velloma::menus
