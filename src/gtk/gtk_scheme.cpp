#include "gtk/gtk_scheme.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "gtk/gtk_automation.hpp"
#include "gtk/page_files.hpp"

namespace velloma::gtk {

namespace {

constexpr std::string_view kAutomationPrefix = "/automation/";

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (in == nullptr) return {};
  std::string body;
  char buffer[64 * 1024];
  gssize n = 0;
  while ((n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(in);
  return body;
}

std::optional<std::string> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string method(WebKitURISchemeRequest* request) {
  const char* m = webkit_uri_scheme_request_get_http_method(request);
  return m ? m : "GET";
}

// A call must come from the main view while it shows the page, and name the
// page's origin (WebKit sends no Origin header to a custom scheme's
// same-origin POST, but it sends the Referer).
std::optional<page_server::Response> refuse(GtkShell& shell, WebKitURISchemeRequest* request) {
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = from ? webkit_web_view_get_uri(from) : nullptr;
  const auto origin = page_server::request_origin(header(request, "Origin"), header(request, "Referer"));
  if (from != shell.view() || shown == nullptr || page_server::request_origin(std::nullopt, shown) != origin) {
    return page_server::refuse_command(method(request), std::nullopt);
  }
  return page_server::refuse_command(method(request), origin);
}

// Under automation (and for the start-up benchmark) every command call and
// its answer are written to standard error with the monotonic time in
// milliseconds, one flushed line each ("call NAME MS", "done NAME MS
// ok|error"), so a journey can count and order the calls even after the
// program was killed, and the benchmark can see the page's progress.
void log_call(const GtkShell& shell, const char* what, const std::string& name, const char* outcome = nullptr) {
  if (!shell.automation() && !shell.report_start()) return;
  const long long ms = g_get_monotonic_time() / 1000;
  if (outcome != nullptr) {
    std::fprintf(stderr, "%s %s %lld %s\n", what, name.c_str(), ms, outcome);
  } else {
    std::fprintf(stderr, "%s %s %lld\n", what, name.c_str(), ms);
  }
  std::fflush(stderr);
}

void finish_call(const GtkShell& shell, WebKitURISchemeRequest* request, const std::string& name,
                 const page_server::Response& response) {
  finish_request(request, response);
  log_call(shell, "done", name, response.status == 200 ? "ok" : "error");
}

// A command call: decoded here, run by the table, answered on the main
// thread. The call's ticket is held until its response is finished, so the
// exit waits for it.
void call_command(GtkShell& shell, WebKitURISchemeRequest* request, const std::string& name) {
  if (auto refused = refuse(shell, request)) return finish_request(request, *refused);
  if (shell.report_start()) {
    static bool reported = false;
    if (!reported) std::fprintf(stderr, "page-script-ran\n");
    reported = true;
  }
  log_call(shell, "call", name);
  auto ticket = shell.gate().enter();
  if (!ticket) return finish_call(shell, request, name, page_server::error(503, page_server::kClosing));
  auto args = page_server::payload(header(request, "Content-Type").value_or(""), read_body(request));
  if (!args) return finish_call(shell, request, name, page_server::error(400, args.error()));

  g_object_ref(request);
  auto held = std::make_shared<CallGate::Ticket>(std::move(*ticket));
  GtkShell* owner = &shell;
  const bool known = shell.commands().call(name, std::move(*args), [owner, request, held, name](ipc::Reply reply) {
    auto response = std::make_shared<page_server::Response>(page_server::respond(reply));
    // Once the loop has ended nobody reads the reply; the request is left
    // to the process's exit.
    (void)owner->post_main([owner, request, response, held, name] {
      finish_call(*owner, request, name, *response);
      g_object_unref(request);
    });
  });
  if (!known) {
    finish_call(shell, request, name, page_server::error(404, ipc::not_found(name)));
    g_object_unref(request);
  }
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, const page_server::Response& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, response.mime.c_str());
  // The content type given above steers the web view but is not visible to
  // the page's fetch; the header makes it so.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.mime.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(GtkShell& shell, WebKitURISchemeRequest* request) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto name = page_server::command_name(path)) return call_command(shell, request, *name);
  if (shell.automation() && path.rfind(kAutomationPrefix, 0) == 0) {
    if (auto refused = refuse(shell, request)) return finish_request(request, *refused);
    return finish_request(request, automation_hook(shell, path.substr(kAutomationPrefix.size()), read_body(request)));
  }
  if (method(request) != "GET") return finish_request(request, page_server::error(405, page_server::kNotFound));
  finish_request(request, page_server::serve_file(page_files::files(), path, shell.automation()));
}

}  // namespace velloma::gtk
