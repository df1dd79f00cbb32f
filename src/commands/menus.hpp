// The application's side of the menu bar and the window: building the bar
// from the page's flags, passing a click on to the page, and the bodies of
// the commands `window_action` and `appearance`.
//
// Both commands act only through requests to the shell's main thread:
// `window_action` answers as soon as its request is posted (it waits only for
// the answers to "is the window maximised / full screen?"), while
// `appearance` waits on its blocking thread until the main thread has set
// the theme and installed the new bar. Neither takes a lock of the command
// state.
// Threads: `build` on the main thread only; the command bodies on blocking
// threads; `event` wherever the shell delivers menu clicks.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "interface/menu_bar.hpp"
#include "base/result.hpp"
#include "interface/shell.hpp"

namespace velloma::menus {

inline constexpr std::string_view kMenuEvent = "reredi-menu";
inline constexpr std::string_view kNoWindow = "WINDOW";
inline constexpr std::string_view kClosedChannel = "receiving on a closed channel";

enum class WindowAction { minimize, fit, fullscreen, close, paste };

// The JSON names of the actions, in order.
inline constexpr std::string_view kWindowActions[] = {"minimize", "fit", "fullscreen", "close", "paste"};

// Builds the whole bar from the flags and installs it (main thread).
Result<void> build(Shell& shell, const Flags& flags);

// A click on one of the program's own items: "reredi-menu" with its
// identifier. A failed emit is dropped.
void event(Shell& shell, std::string_view id);

// "WINDOW" when the main window is gone; the shell's text when the request
// cannot be posted; otherwise null once posted.
Result<json::Json> window_action(Shell& shell, WindowAction action);

// Sets the theme and rebuilds the bar on the main thread and waits for the
// outcome: null, the build's error, the shell's text when the main thread
// takes no more work, or "receiving on a closed channel" when the step was
// dropped unrun.
Result<json::Json> appearance(Shell& shell, const Flags& flags);

}  // namespace velloma::menus
