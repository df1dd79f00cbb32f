// The program's entry: the GTK application with its one window. The system's
// quit requests (SIGTERM, SIGINT, SIGHUP and the session's end) are handed to
// the page; the process ends when the main window is gone.
//
//   velloma [--automation] [--report-start]
//
// "--automation" is for the end-to-end tests only: WebDriver may then drive
// the view, the test hooks answer and the native dialogs take scripted
// answers. "--report-start" is for the start-up benchmark: "page-script-ran"
// on standard error when the page's scripts made their first call, then a
// line per command call and answer.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>

#include "gtk/gtk_shell.hpp"

namespace velloma {

int main(int argc, char** argv) {
  gtk::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--report-start") == 0) options.report_start = true;
  }
  gtk::export_fonts_conf();
  // Lives until the process exits, which `finish` does without returning.
  static gtk::GtkShell shell(options);

  GtkApplication* application = gtk_application_new(std::string(gtk::kApplicationId).c_str(), G_APPLICATION_NON_UNIQUE);
  g_object_set(application, "register-session", TRUE, nullptr);
  g_signal_connect(application, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer) { shell.start(app); }),
                   nullptr);
  g_signal_connect(application, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer) { shell.quit_request(); }),
                   nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      shell.quit_request();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  // The options are the program's own; GApplication sees none of them.
  g_application_run(G_APPLICATION(application), 1, argv);
  shell.finish();
}

}  // namespace velloma

int main(int argc, char** argv) { return velloma::main(argc, argv); }
