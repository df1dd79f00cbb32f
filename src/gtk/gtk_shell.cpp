#include "gtk/gtk_shell.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gtk/gtk_automation.hpp"
#include "gtk/gtk_scheme.hpp"
#include "commands/menus.hpp"
#include "gtk/page_files.hpp"
#include "library/platform.hpp"
#include "velm_fonts.hpp"

namespace velloma::gtk {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr int kWidth = 1280, kHeight = 820, kMinWidth = 830, kMinHeight = 530;
// How long the exit waits for command calls still running.
constexpr auto kExitPatience = std::chrono::seconds(5);

// The handle the platform callbacks send their events through.
class ShellEvents : public platform::EventSink {
 public:
  explicit ShellEvents(GtkShell& shell) : shell_(shell) {}
  Result<void> emit(std::string_view event, const Json& payload) override { return shell_.emit(event, payload); }

 private:
  GtkShell& shell_;
};

std::string script_text(const Json& value) {
  auto text = json::compact(value);
  return text ? *text : "null";
}

// Only the page's own documents load in the view; links elsewhere and new
// windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string own = std::string(page_server::kOrigin) + "/";
  if (uri.rfind(own, 0) != 0) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void set_window_icon() {
  const auto png = page_server::serve_file(page_files::files(), "/portrait.png");
  if (png.status != 200) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.body.data()), png.body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

struct PendingDrop {
  bool waiting = false;
  double x = 0, y = 0;
};
PendingDrop g_pending_drop;

// A drop of files from another program: the paths go to the page's command
// state; drags inside the page stay the web view's own.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
  if (g_list_find(gdk_drag_context_list_targets(context), uris) == nullptr) return FALSE;
  g_pending_drop = {true, static_cast<double>(x), static_cast<double>(y)};
  gtk_drag_get_data(widget, context, uris, time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer user) {
  if (!g_pending_drop.waiting) return;
  g_pending_drop.waiting = false;
  std::vector<fs::path> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(file);
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!paths.empty()) static_cast<GtkShell*>(user)->drop(std::move(paths), g_pending_drop.x, g_pending_drop.y);
}

}  // namespace

void export_fonts_conf() {
  const std::string conf = shim::fonts_conf_path();
  if (g_access(conf.c_str(), R_OK) == 0) g_setenv("FONTCONFIG_FILE", conf.c_str(), TRUE);
}

GtkShell::GtkShell(Options options) : options_(options) {
  // Under automation a dialog never waits for a writer: it takes the next
  // answer the journey gave and is traced, so a journey can check what it
  // asked (kind, title, proposed name).
  if (options_.automation) {
    scripted_dialogs_ = std::make_unique<ScriptedDialogs>(Json::array(), [](const Json& announcement) {
      Json traced = {{"kind", announcement["kind"]}, {"title", announcement["title"]}};
      if (announcement.contains("name")) traced["name"] = announcement["name"];
      auto text = json::compact(traced);
      std::fprintf(stderr, "dialog %s\n", text ? text->c_str() : "?");
      std::fflush(stderr);
    });
  }
}

void GtkShell::start(GtkApplication* application) {
  create_context();
  create_window(application);
  setup();
  webkit_web_view_load_uri(view_, std::string(page_server::kStartPage).c_str());
}

void GtkShell::create_context() {
  auto data = data_dir();
  const fs::path base = data ? *data : fs::path(g_get_user_data_dir()) / kApplicationId;
  const fs::path cache = fs::path(g_get_user_cache_dir()) / kApplicationId;
  // Local storage lives under the data folder, so it survives restarts.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (base / "webkit").c_str(), "base-cache-directory", (cache / "webkit").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // Without its folder in the sandbox the web process cannot read the file
  // it was told to read, and falls back to a configuration of its own.
  if (const std::string conf = shim::fonts_conf_path(); g_access(conf.c_str(), R_OK) == 0) {
    webkit_web_context_add_path_to_sandbox(context_, fs::absolute(conf).parent_path().c_str(), TRUE);
  }

  const std::string scheme(page_server::kScheme);
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { serve(*static_cast<GtkShell*>(self), request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.automation) allow_automation(*this, context_);
}

void GtkShell::create_window(GtkApplication* application) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.automation);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                       "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(settings);
  GdkRGBA paper{0xfb / 255.0, 0xfa / 255.0, 0xf7 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &paper);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_reload(view);
                   }),
                   nullptr);
  // window.close() from the page (or WebDriver ending its session) closes
  // the window as `window_action` "close" does.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     (void)static_cast<GtkShell*>(self)->window(WindowRequest::destroy);
                   }),
                   this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);

  set_window_icon();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_application_add_window(application, GTK_WINDOW(window_));
  gtk_window_set_title(GTK_WINDOW(window_), "");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  // The close button asks the page, which always cancels and closes the
  // window itself when it is ready; a page that cannot answer lets it go.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->dispatch(kCloseRequestEvent, nullptr, [shell](bool delivered) {
                       if (!delivered) (void)shell->window(WindowRequest::destroy);
                     });
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->window_alive_ = false;
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                     shell->menu_bar_ = nullptr;
                     g_application_quit(g_application_get_default());
                   }),
                   this);
  window_alive_ = true;
  gtk_widget_show_all(window_);
}

void GtkShell::setup() {
  platform::store_handle(std::make_unique<ShellEvents>(*this));
  // The theme never follows the system: day until the page says otherwise.
  set_dark(false);
  auto built = menus::build(*this, menus::Flags{});
  if (!built) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", built.error().c_str());
    std::abort();
  }
}

void GtkShell::quit_request() {
  if (!window_alive_) {
    g_application_quit(g_application_get_default());
    return;
  }
  dispatch(ipc::kQuitEvent, nullptr, [this](bool delivered) {
    if (!delivered) (void)window(WindowRequest::destroy);
  });
}

void GtkShell::finish() {
  // Dialogs and replies are refused from here on; the main context still
  // runs so that replies already posted release their calls.
  loop_ended_ = true;
  // The search's background indexers end before their next manuscript,
  // rolling back the transaction they have open; none starts again.
  indexers_.stop();
  const auto deadline = std::chrono::steady_clock::now() + kExitPatience;
  for (;;) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (gate_.close(std::chrono::milliseconds(20))) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // Their rollback takes far less than the calls' patience; an indexer
  // still writing when it runs out leaves a journal that the next start
  // undoes.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  (void)indexers_.wait(std::max(left, std::chrono::milliseconds(0)));
  std::fflush(nullptr);
  std::_Exit(0);
}

Result<fs::path> GtkShell::data_dir() {
  const fs::path dir = fs::path(g_get_user_data_dir()) / kApplicationId;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail("cannot create " + dir.string());
  return dir;
}

Result<fs::path> GtkShell::documents_dir() {
  // xdg-user-dirs names the home folder itself for a folder the user has
  // turned off; that names no Documents folder.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents == nullptr || fs::path(documents) == fs::path(g_get_home_dir())) {
    return fail(std::string(ipc::kUnknownPath));
  }
  return fs::path(documents);
}

Result<void> GtkShell::post_main(std::function<void()> work) {
  if (loop_ended_) return fail(std::string(kLoopEnded));
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), +[](gpointer data) { delete static_cast<Work*>(data); });
  return {};
}

Result<void> GtkShell::emit(std::string_view event, const Json& payload) {
  return post_main([this, event = std::string(event), payload] { dispatch(event, payload, {}); });
}

void GtkShell::dispatch(std::string_view event, const Json& payload, std::function<void(bool)> done) {
  if (view_ == nullptr) {
    if (done) done(false);
    return;
  }
  const std::string script = "globalThis.__velloma ? globalThis.__velloma.dispatch(" + script_text(Json(std::string(event))) +
                             ", " + script_text(payload) + ") === true : false";
  using Done = std::function<void(bool)>;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool delivered = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (*done) (*done)(delivered);
      },
      new Done(std::move(done)));
}

bool GtkShell::has_window() { return window_alive_; }

Result<void> GtkShell::window(WindowRequest request) {
  return post_main([this, request] {
    if (window_ == nullptr) return;
    GtkWindow* w = GTK_WINDOW(window_);
    switch (request) {
      case WindowRequest::minimize: gtk_window_iconify(w); break;
      case WindowRequest::maximize: gtk_window_maximize(w); break;
      case WindowRequest::unmaximize: gtk_window_unmaximize(w); break;
      case WindowRequest::fullscreen: gtk_window_fullscreen(w); break;
      case WindowRequest::unfullscreen: gtk_window_unfullscreen(w); break;
      case WindowRequest::destroy: gtk_widget_destroy(window_); break;
    }
  });
}

Result<bool> GtkShell::window_state(WindowQuery query) {
  return on_main<bool>([this, query] {
    if (window_ == nullptr) return false;
    if (query == WindowQuery::maximized) return gtk_window_is_maximized(GTK_WINDOW(window_)) == TRUE;
    GdkWindow* w = gtk_widget_get_window(window_);
    return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  });
}

void GtkShell::plain_paste() {
  if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT);
}

void GtkShell::set_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void GtkShell::drop(std::vector<fs::path> paths, double x, double y) {
  const int scale = view_ ? gtk_widget_get_scale_factor(GTK_WIDGET(view_)) : 1;
  ipc::park_drop(state_, *this, std::move(paths), x * scale, y * scale);
}

}  // namespace velloma::gtk
