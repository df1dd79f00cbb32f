/*
 * Turns request paths, headers and bodies into the values and responses that the page's scheme
 * handler needs, keeping no state between calls. A page file goes through `serve_file`, which
 * finds the table entry, unpacks it with `inflate` and labels it by extension. A command call is
 * taken apart in steps: `command_name` reads the path, `request_origin` feeds `refuse_command`,
 * `payload` reads the body and `respond` wraps the reply. Failures become plain text responses
 * through `error`, or a `Result` whose text the caller can pass to it.
 */
#include "commands/page_server.hpp"

#include <zlib.h>

#include <array>

namespace velloma::page_server {

namespace {

constexpr std::string_view kDocument = "/index.html";

// The size test comes first because the subtraction is unsigned: "/a" against ".woff2" would wrap
// around and make `substr` throw.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Answers -1 for a character that is no hex digit, which `command_name` relies on to tell an
// escape from a plain percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string content_security_policy(std::string_view origin) {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "font-src 'self'; connect-src 'self' ipc: " +
         std::string(origin) + "; worker-src 'self' blob:";
}

// Matches the whole suffix with its dot and its case, so "app.mjs" does not match ".js" and
// "index.js.map" counts as ".map". An unlisted extension falls back to plain bytes.
std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(path, extension)) return type;
  }
  return "application/octet-stream";
}

Response serve_file(std::span<const Asset> files, std::string_view path, bool automation) {
  // Rewritten before the lookup, so that "/" also meets the document test below and gets its
  // policy header.
  if (path == "/") path = kDocument;
  if (path == kTestPage && !automation) return error(404, kNotFound);
  for (const Asset& file : files) {
    if (file.path != path) continue;
    auto body = inflate(file.data, file.compressed_size, file.size);
    if (!body) return error(500, body.error());
    Response out{200, std::string(mime_type(path)), {}, std::move(*body)};
    if (path == kDocument || path == kTestPage) out.headers.emplace_back("Content-Security-Policy", content_security_policy(kOrigin));
    return out;
  }
  return error(404, kNotFound);
}

Result<std::string> deflate(std::string_view bytes) {
  // `compressBound` gives the worst case, so the output buffer cannot be too small. `compress2`
  // then overwrites `size` with the length really written, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                               Z_BEST_COMPRESSION);
  if (status != Z_OK) return fail("zlib error " + std::to_string(status));
  out.resize(size);
  return out;
}

Result<std::string> inflate(const unsigned char* data, std::size_t compressed_size, std::size_t size) {
  std::string out(size, '\0');
  uLongf written = static_cast<uLongf>(size);
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &written, data, static_cast<uLong>(compressed_size));
  // A recorded size that is too small makes `uncompress` fail, and one that is too large leaves
  // `written` short of it. Both end in the same error, so a partly filled body is never returned.
  if (status != Z_OK || written != size) return fail("embedded file damaged");
  return out;
}

std::optional<std::string> command_name(std::string_view path) {
  if (path.substr(0, kCommandPrefix.size()) != kCommandPrefix) return std::nullopt;
  path.remove_prefix(kCommandPrefix.size());
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Decodes in a single pass: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%2541" gives "%41"
    // and is not decoded again. A percent sign without two hex digits after it stays as it is.
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      name += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      name += path[i];
    }
  }
  return name;
}

std::optional<std::string> request_origin(std::optional<std::string_view> origin,
                                          std::optional<std::string_view> referer) {
  // A given Origin header decides alone, even when it is foreign or empty; the Referer is not
  // consulted then.
  if (origin) return std::string(*origin);
  if (!referer) return std::nullopt;
  const auto scheme_end = referer->find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto path = referer->find_first_of("/?#", scheme_end + 3);
  return std::string(referer->substr(0, path));
}

std::optional<Response> refuse_command(std::string_view method, const std::optional<std::string>& origin) {
  if (method != "POST") return error(405, kOnlyPost);
  // What tells the page's own calls from a request that another document
  // might make.
  if (!origin || *origin != kOrigin) return error(403, kForeignOrigin);
  return std::nullopt;
}

Result<ipc::Payload> payload(std::string_view content_type, std::string_view body) {
  // Compares just the 16 characters of "application/json", so a parameter such as ";
  // charset=utf-8" may follow.
  if (content_type.substr(0, 16) != "application/json") return ipc::Payload(std::string(body));
  // Repeated keys survive parsing so that a command's own reader can still notice and reject them.
  auto parsed = json::parse(body, {.duplicates = json::DuplicateKeys::keep});
  if (!parsed) return parsed.failure();
  return ipc::Payload(std::move(*parsed));
}

Response respond(const ipc::Reply& reply) {
  switch (reply.kind) {
    case ipc::Reply::Kind::json: return {200, "application/json", {}, reply.body};
    case ipc::Reply::Kind::bytes: return {200, "application/octet-stream", {}, reply.body};
    case ipc::Reply::Kind::error: break;
  }
  return error(400, reply.body);
}

Response error(int status, std::string_view text) { return {status, "text/plain; charset=utf-8", {}, std::string(text)}; }

}  // namespace velloma::page_server
