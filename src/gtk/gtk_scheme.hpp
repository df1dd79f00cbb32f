// The "velloma" URI scheme of the web context: the embedded page files, the
// page's command calls under "/ipc/", and, only when the program runs for
// automation, the test hooks under "/automation/".
// Threads: main thread only (WebKit calls the handler there).
#pragma once

#include <webkit2/webkit2.h>

#include "gtk/gtk_shell.hpp"
#include "commands/page_server.hpp"

namespace velloma::gtk {

void serve(GtkShell& shell, WebKitURISchemeRequest* request);

// Finishes a request with a response; the request may have waited for it.
void finish_request(WebKitURISchemeRequest* request, const page_server::Response& response);

}  // namespace velloma::gtk
