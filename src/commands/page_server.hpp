// What the shell's URI scheme answers: the page's files, compressed into the
// executable, and the page's command calls.
//
// Only the embedded files are served, each with its MIME type (module
// scripts must be "text/javascript" or the web view refuses them), and the
// document with the page's content security policy. A command call is a POST
// to "/ipc/<name>" from the page's own origin with the JSON arguments as its
// body; anything else is refused before the command table sees it. Replies
// become responses: JSON and bytes with status 200, error texts with a 4xx
// status and the text as body.
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.hpp"
#include "base/result.hpp"

namespace velloma::page_server {

inline constexpr std::string_view kScheme = "velloma";
inline constexpr std::string_view kOrigin = "velloma://localhost";
inline constexpr std::string_view kStartPage = "velloma://localhost/index.html";
inline constexpr std::string_view kCommandPrefix = "/ipc/";
inline constexpr std::string_view kTestPage = "/automation.html";

inline constexpr std::string_view kNotFound = "not found";
inline constexpr std::string_view kOnlyPost = "commands are only accepted as POST";
inline constexpr std::string_view kForeignOrigin = "commands are only accepted from the page";
inline constexpr std::string_view kClosing = "the application is closing";

// One embedded file: its zlib-compressed bytes and its size when inflated.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

struct Response {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The page's content security policy, naming `origin` as the one place
// besides itself that the page may send commands to.
std::string content_security_policy(std::string_view origin);

std::string_view mime_type(std::string_view path);

// The file at `path` ("/" is the document), inflated; 404 when there is none.
// The test page, which only test builds embed, is served only when
// `automation` is set and is otherwise as absent as any unknown path; it
// carries the document's policy, so it runs as the page does.
Response serve_file(std::span<const Asset> files, std::string_view path, bool automation = false);

// Zlib-compresses bytes (the build's side of the table) and inflates them.
Result<std::string> deflate(std::string_view bytes);
Result<std::string> inflate(const unsigned char* data, std::size_t compressed_size, std::size_t size);

// The command named by a request path, percent-decoded; none when the path
// is not a command path.
std::optional<std::string> command_name(std::string_view path);

// The origin a request names: its Origin header, or else the scheme and host
// of its Referer; none when it names neither.
std::optional<std::string> request_origin(std::optional<std::string_view> origin,
                                          std::optional<std::string_view> referer);

// Why a command request is refused, as its response; none when it may go to
// the command table. `origin` is what `request_origin` found.
std::optional<Response> refuse_command(std::string_view method, const std::optional<std::string>& origin);

// The arguments of a call: JSON (repeated keys kept) when the body is sent as
// JSON, the raw bytes otherwise; an error response for JSON that does not
// parse.
Result<ipc::Payload> payload(std::string_view content_type, std::string_view body);

// The response that carries a command's reply, or an error text.
Response respond(const ipc::Reply& reply);
Response error(int status, std::string_view text);

}  // namespace velloma::page_server
