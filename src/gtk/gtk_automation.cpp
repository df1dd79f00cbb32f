/*
 * Lets a test drive the running window, through WebKit's automation session and through named
 * hooks. `allow_automation` hands the session the shell's existing web view. `automation_hook`
 * picks a branch by the hook's name, reads the body in that branch's own form, acts on the shell
 * or on GTK, and answers JSON, or an error text with a 4xx or 5xx status. Menu clicks, keys and
 * close requests are delivered synchronously on the calling thread, which must therefore be the
 * one that runs GTK.
 */
#include "gtk/gtk_automation.hpp"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/json.hpp"
#include "gtk/gtk_test_input_method.hpp"

namespace velloma::gtk {

namespace {

// The menu item that carries `id`, searched through every submenu.
GtkWidget* find_item(GtkWidget* shell_widget, const std::string& id) {
  // The returned list belongs to the caller but the widgets in it stay the container's, so only
  // the list is freed below, after the loop has ended.
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell_widget));
  GtkWidget* found = nullptr;
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velloma-id"));
    // An item is compared before its submenu is entered, so an id set on a submenu's parent finds
    // the parent itself. Items without an id are passed over but still searched through.
    if (item_id != nullptr && id == item_id) {
      found = item;
    } else if (GTK_IS_MENU_ITEM(item)) {
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) found = find_item(sub, id);
    }
  }
  g_list_free(children);
  return found;
}

// A key press and its release through the window, as the keyboard would
// send them: the key's hardware code and the key value the keyboard's
// layout gives with the modifiers held.
bool press_key(GtkWidget* window, const std::string& accelerator) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(window) : nullptr;
  // An accelerator that does not parse leaves `key` at 0, and a window that is not yet realized
  // has no GDK window to send the event to.
  if (key == 0 || gdk_window == nullptr) return false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // A key value may sit on several physical keys or in several layout groups. The first entry is
  // used, and its code and group are copied out before the array is freed.
  if (!gdk_keymap_get_entries_for_keyval(keymap, key, &keys, &count) || count == 0) return false;
  const guint16 code = static_cast<guint16>(keys[0].keycode);
  const guint8 group = static_cast<guint8>(keys[0].group);
  g_free(keys);
  guint typed = key;
  // Parsing gives the lower-case key value, so "<Shift>a" arrives as "a" with the shift bit. On a
  // common Latin layout this translation turns it into "A", which is what a real press would
  // carry.
  gdk_keymap_translate_keyboard_state(keymap, code, modifiers, group, &typed, nullptr, nullptr, nullptr);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // `gdk_event_free` releases the event's window, so each event needs a reference of its own;
    // without it the window would lose one that others hold.
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = typed;
    event->key.hardware_keycode = code;
    event->key.group = group;
    // GTK expects a key event to name its device, and a freshly made event has none.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  return true;
}

}  // namespace

// The handlers keep a bare pointer to `shell` as their user data, so the shell must outlive the
// context's and the session's signals.
void allow_automation(GtkShell& shell, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "velloma");
                     webkit_application_info_set_version(info, 1, 0, 0);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                        // Answers the view the shell already shows, so the session
                                        // drives the application's own page instead of a new one.
                                        return static_cast<GtkShell*>(d)->view();
                                      }),
                                      data);
                   }),
                   &shell);
}

// The body's form depends on the hook: an item id for "menu", an accelerator for "key", plain text
// for "clipboard" and "trace", a word for "window" and JSON for "drop", "ime" and "dialogs". Hooks
// that have nothing to report answer "null".
page_server::Response automation_hook(GtkShell& shell, std::string_view hook, const std::string& body) {
  if (hook == "menu") {
    GtkWidget* item = shell.menu_bar() ? find_item(shell.menu_bar(), body) : nullptr;
    if (item == nullptr) return page_server::error(404, "no menu item " + body);
    // Tested before the activation, so a disabled item is reported with 409 and its action does
    // not run.
    if (!gtk_widget_get_sensitive(item)) return page_server::error(409, "disabled menu item " + body);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    if (!GTK_IS_CHECK_MENU_ITEM(item)) return {200, "application/json", {}, "null"};
    // A check item answers the mark it shows after the click.
    const bool checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    return {200, "application/json", {}, checked ? "true" : "false"};
  }
  if (hook == "drop") {
    auto args = json::parse(body);
    // The parse result is tested first, since `args` may be read only when parsing succeeded. Text
    // that parses to something other than an object gets the same answer.
    if (!args || !args->is_object()) return page_server::error(400, "drop: {paths, x, y}");
    std::vector<std::filesystem::path> paths;
    for (const auto& p : (*args)["paths"]) paths.emplace_back(p.get<std::string>());
    shell.drop(std::move(paths), (*args)["x"].get<double>(), (*args)["y"].get<double>());
    return {200, "application/json", {}, "null"};
  }
  if (hook == "close-request") {
    // The delete event that the window manager's close button sends, handled
    // at once: a window that no handler keeps is destroyed right here.
    GtkWidget* window = shell.main_window();
    if (window == nullptr) return page_server::error(404, "no window");
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // The event takes its own reference here too, because freeing it gives one back.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    // Asks the shell instead of `window`, which may already be destroyed. True means a handler
    // kept the window, false that the close went through.
    const bool kept = shell.has_window();
    std::fprintf(stderr, "trace: close-request %s\n", kept ? "vetoed" : "let through");
    std::fflush(stderr);
    return {200, "application/json", {}, kept ? "true" : "false"};
  }
  if (hook == "window") {
    // With no window manager (Xvfb) nothing else maps, raises or focuses
    // the window: "hide" unmaps it, "show" maps it, raises it and gives it
    // the keyboard focus.
    GtkWidget* window = shell.main_window();
    if (window == nullptr) return page_server::error(404, "no window");
    if (body == "hide") {
      gtk_widget_hide(window);
    } else if (body == "show") {
      gtk_widget_show(window);
      gtk_window_present(GTK_WINDOW(window));
    } else {
      return page_server::error(400, "window: hide or show");
    }
    return {200, "application/json", {}, "null"};
  }
  if (hook == "ime") {
    // An empty body stands for an empty object, so a caller may send no step at all and still get
    // the state back if the player accepts that.
    auto step = json::parse(body.empty() ? "{}" : body);
    if (!step) return page_server::error(400, step.error());
    auto state = play_input_method(shell.view(), shell.main_window(), *step);
    if (!state) return page_server::error(400, state.error());
    // The step has already been played here, so a state that cannot be written out is answered
    // with 500, unlike the 400 for a bad step.
    auto text = json::compact(*state);
    if (!text) return page_server::error(500, text.error());
    return {200, "application/json", {}, *text};
  }
  if (hook == "key") {
    if (!press_key(shell.main_window(), body)) return page_server::error(400, "no such key: " + body);
    return {200, "application/json", {}, "null"};
  }
  if (hook == "clipboard") {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Passing the byte count means the text need not end in a null byte. GTK keeps its own copy,
    // so `body` may go away afterwards.
    gtk_clipboard_set_text(clipboard, body.data(), static_cast<gint>(body.size()));
    return {200, "application/json", {}, "null"};
  }
  if (hook == "dialogs") {
    // The body is checked before the shell, so a malformed list answers 400 even when there are no
    // scripted dialogs; the answers are moved out only after both tests.
    auto answers = json::parse(body);
    if (!answers || !answers->is_array()) return page_server::error(400, "dialogs: a JSON list of answers");
    if (shell.scripted_dialogs() == nullptr) return page_server::error(404, "no scripted dialogs");
    shell.scripted_dialogs()->replace(std::move(*answers));
    return {200, "application/json", {}, "null"};
  }
  if (hook == "trace") {
    std::fprintf(stderr, "trace: %s\n", body.c_str());
    std::fflush(stderr);
    return {200, "application/json", {}, "null"};
  }
  return page_server::error(404, page_server::kNotFound);
}

}  // namespace velloma::gtk
