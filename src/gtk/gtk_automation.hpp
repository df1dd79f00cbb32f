// Test-only: what the end-to-end harness needs beyond WebDriver. Present only
// when the program was started with "--automation"; then WebKitWebDriver
// may drive the view, and the page's origin may POST to these hooks:
//   "menu"           body: an item identifier; activates that menu item as a
//                    click would: a disabled item is refused (409)
//   "drop"           body: {"paths": [...], "x": n, "y": n}; a file drop
//   "close-request"  asks to close the window as its close button does;
//                    answers whether the window is still there
//   "trace"          body: any text; printed on standard error
//   "ime"            body: one step of the test input method
//                    (gtk_test_input_method.hpp); answers its state
//   "key"            body: a key as GTK's accelerator parser reads it
//                    ("<Control>a", "<Shift><Alt>m", "Return"); pressed and
//                    released through the window as a keyboard's, so the
//                    menu's shortcuts see it first (WebDriver's keys reach
//                    the page directly)
//   "clipboard"      body: a text; put on the clipboard
//   "dialogs"        body: a JSON list of dialog answers in the command
//                    driver's --dialogs form (interface/scripted_dialogs.hpp);
//                    the native dialogs take them in turn from now on
//   "window"         body: "hide" unmaps the window; "show" maps it,
//                    raises it and gives it the focus (Xvfb has no window
//                    manager to do so)
// Threads: main thread only.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "gtk/gtk_shell.hpp"
#include "commands/page_server.hpp"

namespace velloma::gtk {

// Allows WebDriver sessions on the context and hands them the main view.
void allow_automation(GtkShell& shell, WebKitWebContext* context);

page_server::Response automation_hook(GtkShell& shell, std::string_view hook, const std::string& body);

}  // namespace velloma::gtk
