/*
 * Plays an input method from scripted steps, through a GObject subclass of WebKit's input-method
 * context that keeps its state in one heap-held `Composition`. `play_input_method` installs the
 * context on the view if needed, changes the composition or the window's focus, and answers with
 * the resulting state. News goes to the view as signals and the view pulls the preedit back
 * through `get_preedit`, so the state is always updated before a signal is emitted. In the other
 * direction, the view's keys, resets, focus changes and cursor areas arrive through the class's
 * callbacks and act on the same composition.
 */
#include "gtk/gtk_test_input_method.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace velloma::gtk {

namespace {

struct Area {
  int x, y, width, height;
};

struct Composition {
  std::string preedit;  // UTF-8
  unsigned cursor = 0;  // characters into the preedit
  // Kept apart from the preedit's text, since a step with an empty preedit still starts or
  // continues a composition.
  bool composing = false;
  // Empty until the view first reports a cursor area; the answer then carries null.
  std::optional<Area> area;
  int resets = 0;
};

// The parent instance comes first, so a pointer to either type addresses the same object. GObject
// allocates the instance without running C++ constructors, hence the composition behind a pointer
// instead of a member.
struct TestInputMethod {
  WebKitInputMethodContext parent;
  Composition* composition;
};

struct TestInputMethodClass {
  WebKitInputMethodContextClass parent_class;
};

// Declares `test_input_method_init` and `test_input_method_class_init` and defines
// `test_input_method_get_type` and `test_input_method_parent_class`, so the functions below must
// keep these names.
G_DEFINE_TYPE(TestInputMethod, test_input_method, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

Composition& composition_of(WebKitInputMethodContext* context) {
  // The cast is unchecked: the context must be of the type above, as `installed` and the class's
  // own callbacks ensure.
  return *reinterpret_cast<TestInputMethod*>(context)->composition;
}

// The preedit goes away and the composition ends, as the input-method
// frameworks do when the text field is reset or loses focus.
void end_composition(WebKitInputMethodContext* context) {
  Composition& c = composition_of(context);
  // A reset or focus-out with nothing being composed emits no signals.
  if (!c.composing) return;
  c.preedit.clear();
  c.cursor = 0;
  c.composing = false;
  g_signal_emit_by_name(context, "preedit-changed");
  g_signal_emit_by_name(context, "preedit-finished");
}

// The composition ends with this text.
void commit(WebKitInputMethodContext* context, const std::string& text) {
  Composition& c = composition_of(context);
  const bool was_composing = c.composing;
  c.preedit.clear();
  c.cursor = 0;
  c.composing = false;
  // The order of IBus and Fcitx5: the text, then the emptied preedit.
  g_signal_emit_by_name(context, "committed", text.c_str());
  // Text committed without a composition is sent alone, with no preedit signals around it.
  if (was_composing) {
    g_signal_emit_by_name(context, "preedit-changed");
    g_signal_emit_by_name(context, "preedit-finished");
  }
}

void test_input_method_init(TestInputMethod* self) { self->composition = new Composition(); }

void test_input_method_finalize(GObject* object) {
  // Frees the composition before chaining up, because the parent's finalize ends the life of the
  // instance.
  delete reinterpret_cast<TestInputMethod*>(object)->composition;
  G_OBJECT_CLASS(test_input_method_parent_class)->finalize(object);
}

void test_input_method_class_init(TestInputMethodClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = test_input_method_finalize;
  WebKitInputMethodContextClass* im = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  im->get_preedit = +[](WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor) {
    const Composition& c = composition_of(context);
    // The caller owns the text and the underline list it receives, so both are fresh copies.
    if (text != nullptr) *text = g_strdup(c.preedit.c_str());
    if (underlines != nullptr) {
      // The underline spans characters, not bytes: "né" is three bytes long but gives the range 0
      // to 2. An empty preedit gives a null list.
      const glong length = g_utf8_strlen(c.preedit.c_str(), -1);
      *underlines = length > 0 ? g_list_append(nullptr, webkit_input_method_underline_new(0, length)) : nullptr;
    }
    if (cursor != nullptr) *cursor = c.cursor;
  };
  // Keys go on to the page: the journeys play the composition itself. Only
  // Return during a composition is the input method's, as in IBus and
  // Fcitx5: it confirms the preedit as it stands.
  im->filter_key_event = +[](WebKitInputMethodContext* context, GdkEventKey* key) -> gboolean {
    Composition& c = composition_of(context);
    if (!c.composing || key->type != GDK_KEY_PRESS) return FALSE;
    if (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter) return FALSE;
    // The copy is needed: `commit` takes a reference and clears the preedit before it sends the
    // text, so passing the member itself would commit an empty string.
    commit(context, std::string(c.preedit));
    return TRUE;
  };
  // Regaining focus neither resumes an ended composition nor counts as a reset.
  im->notify_focus_in = +[](WebKitInputMethodContext*) {};
  im->notify_focus_out = +[](WebKitInputMethodContext* context) {
    // Counted even when no composition is running, so the answer tells how often the view asked.
    composition_of(context).resets++;
    end_composition(context);
  };
  im->notify_cursor_area = +[](WebKitInputMethodContext* context, int x, int y, int width, int height) {
    composition_of(context).area = Area{x, y, width, height};
  };
  im->notify_surrounding = +[](WebKitInputMethodContext*, const gchar*, guint, guint, guint) {};
  im->reset = +[](WebKitInputMethodContext* context) {
    composition_of(context).resets++;
    end_composition(context);
  };
}

WebKitInputMethodContext* installed(WebKitWebView* view) {
  WebKitInputMethodContext* context = webkit_web_view_get_input_method_context(view);
  // An input method already installed is reused, which carries its composition, area and reset
  // count from one step to the next.
  if (context != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(context, test_input_method_get_type())) return context;
  auto* fresh = WEBKIT_INPUT_METHOD_CONTEXT(g_object_new(test_input_method_get_type(), nullptr));
  webkit_web_view_set_input_method_context(view, fresh);
  g_object_unref(fresh);  // the view holds it
  return fresh;
}

// The window's focus moving away or back, as the window manager reports it.
void window_focus(GtkWidget* window, bool in) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // A window not yet realized has no GdkWindow; the step then changes nothing.
  if (gdk_window == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  // The event needs its own reference, which `gdk_event_free` drops along with the event.
  event->focus_change.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = in ? TRUE : FALSE;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// The view reports the area in its window's coordinates; the answer gives
// it in the view's own, as the page measures.
json::Json answer(WebKitWebView* view, const Composition& c) {
  json::Json out = json::Json::object();
  out["preedit"] = c.preedit;
  out["composing"] = c.composing;
  if (c.area) {
    // The view's origin within its window: with the view 30 pixels down, a reported y of 130 is
    // answered as 100.
    int x = 0, y = 0;
    if (GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view))) {
      gtk_widget_translate_coordinates(GTK_WIDGET(view), window, 0, 0, &x, &y);
    }
    out["area"] = {{"x", c.area->x - x}, {"y", c.area->y - y}, {"width", c.area->width}, {"height", c.area->height}};
  } else {
    out["area"] = nullptr;
  }
  out["resets"] = c.resets;
  return out;
}


}  // namespace

Result<json::Json> play_input_method(WebKitWebView* view, GtkWidget* window, const json::Json& step) {
  if (view == nullptr) return fail("no view");
  if (!step.is_object()) return fail("ime: a JSON object");
  WebKitInputMethodContext* context = installed(view);
  Composition& c = composition_of(context);
  // The first key found in this order decides the step, and the others are ignored.
  if (step.contains("preedit")) {
    if (!step["preedit"].is_string()) return fail("ime: preedit is a text");
    const std::string text = step["preedit"].get<std::string>();
    const auto length = static_cast<unsigned>(g_utf8_strlen(text.c_str(), -1));
    // The cursor is capped at the text's length: 9 in "abc" becomes 3. A negative or non-numeric
    // cursor falls back to the end.
    const unsigned cursor = step.contains("cursor") && step["cursor"].is_number_unsigned()
                                ? std::min(step["cursor"].get<unsigned>(), length)
                                : length;
    // Later preedits of the same composition only change it, so the start is signalled once.
    if (!c.composing) {
      c.composing = true;
      g_signal_emit_by_name(context, "preedit-started");
    }
    c.preedit = text;
    c.cursor = cursor;
    g_signal_emit_by_name(context, "preedit-changed");
  } else if (step.contains("commit")) {
    if (!step["commit"].is_string()) return fail("ime: commit is a text");
    commit(context, step["commit"].get<std::string>());
  } else if (step.contains("cancel")) {
    end_composition(context);
  } else if (step.contains("window")) {
    if (window == nullptr) return fail("no window");
    // Anything other than "in" takes the focus away.
    window_focus(window, step["window"] == "in");
  }
  return answer(view, c);
}

}  // namespace velloma::gtk
