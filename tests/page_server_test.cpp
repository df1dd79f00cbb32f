/*
 * Checks the functions that answer the page's requests, called directly with no server running.
 * serve_file looks a path up in a table of deflated files and inflates the match. For commands,
 * command_name takes the name from the path, request_origin finds the sender, and refuse_command
 * judges method and sender; payload and respond then convert the arguments and the reply.
 */
#include "commands/page_server.hpp"

#include <gtest/gtest.h>

#include <array>

namespace velloma::page_server {
namespace {

// A table as the build makes it.
struct Table {
  explicit Table(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    for (const auto& [path, bytes] : files) {
      compressed.push_back(*deflate(bytes));
      entries.push_back({path, nullptr, 0, bytes.size()});
    }
    // A second pass, because `compressed` may move its strings while it grows, and pointers taken
    // in the first loop could then dangle.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].data = reinterpret_cast<const unsigned char*>(compressed[i].data());
      entries[i].compressed_size = compressed[i].size();
    }
  }
  // Owns the bytes that `entries` point into. A copied Table would still point into the original's
  // strings, so it must not outlive that one.
  std::vector<std::string> compressed;
  std::vector<Asset> entries;
};

// Returns the first match and compares names exactly, upper and lower case included.
std::optional<std::string> header(const Response& r, std::string_view name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(PageServer, ServesOnlyTheEmbeddedFilesWithTheirTypes) {
  const std::string script(100000, 'x');
  Table table({{"/index.html", "<!doctype html>"}, {"/assets/index-a1b2.js", script}, {"/portrait.png", "\x89PNG"}});
  struct Case {
    std::string_view path;
    int status;
    std::string_view mime;
  };
  // "/" stands for /index.html. Other paths are looked up as written, without resolving "..", so
  // "/../index.html" finds nothing. A path under /ipc/ is no file either.
  const Case kCases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/index-a1b2.js", 200, "text/javascript; charset=utf-8"},
      {"/portrait.png", 200, "image/png"},
      {"/assets/missing.js", 404, "text/plain; charset=utf-8"},
      {"/../index.html", 404, "text/plain; charset=utf-8"},
      {"/ipc/workspace", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& c : kCases) {
    const Response r = serve_file(table.entries, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.mime, c.mime) << c.path;
  }
  EXPECT_EQ(serve_file(table.entries, "/assets/index-a1b2.js").body, script) << "inflated whole";
  EXPECT_EQ(serve_file(table.entries, "/").body, "<!doctype html>");
  // The policy goes out with the HTML document and not with the script.
  EXPECT_TRUE(header(serve_file(table.entries, "/"), "Content-Security-Policy"));
  EXPECT_FALSE(header(serve_file(table.entries, "/assets/index-a1b2.js"), "Content-Security-Policy"));

  // A damaged table answers an error, never a truncated file.
  auto broken = table.entries;
  // The table now promises 100001 bytes where the data inflates to 100000. The copied entries
  // still point into `table`, which has to stay alive.
  broken[1].size += 1;
  EXPECT_EQ(serve_file(broken, "/assets/index-a1b2.js").status, 500);
}

TEST(PageServer, TheTestPageIsServedOnlyForAutomation) {
  Table table({{"/index.html", "<!doctype html>"}, {"/automation.html", "<!doctype html><title>t</title>"}});
  // Leaving out the last argument must mean the same as false, so a caller that forgets it does
  // not expose the page.
  EXPECT_EQ(serve_file(table.entries, "/automation.html").status, 404);
  EXPECT_EQ(serve_file(table.entries, "/automation.html", false).body, "not found");
  const Response shown = serve_file(table.entries, "/automation.html", true);
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body, "<!doctype html><title>t</title>");
  EXPECT_EQ(header(shown, "Content-Security-Policy"), content_security_policy(kOrigin));
  EXPECT_EQ(serve_file(table.entries, "/", true).body, "<!doctype html>") << "the document stays the document";
}

TEST(PageServer, ThePolicyHasItsSevenDirectivesInOrder) {
  // The origin passed in appears in connect-src; the other sources are fixed text.
  EXPECT_EQ(content_security_policy("velloma://localhost"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'self' ipc: velloma://localhost; worker-src 'self' blob:");
}

TEST(PageServer, CommandsComeOnlyAsPostsFromThePage) {
  // The name is percent-decoded and may be empty. An empty name still marks a command, while
  // nullopt means that the path is none; the prefix counts only at the start.
  EXPECT_EQ(command_name("/ipc/read_document"), "read_document");
  EXPECT_EQ(command_name("/ipc/no%20such"), "no such");
  EXPECT_EQ(command_name("/ipc/"), "");
  EXPECT_EQ(command_name("/index.html"), std::nullopt);
  EXPECT_EQ(command_name("/assets/ipc/x"), std::nullopt);

  EXPECT_EQ(request_origin("velloma://localhost", "http://elsewhere/x"), "velloma://localhost") << "Origin first";
  // Without an Origin the Referer serves, cut after its host. The host is kept whole, so
  // "localhost.evil" stays distinct from "localhost" and is refused below.
  EXPECT_EQ(request_origin(std::nullopt, "velloma://localhost/index.html"), "velloma://localhost");
  EXPECT_EQ(request_origin(std::nullopt, "velloma://localhost"), "velloma://localhost");
  EXPECT_EQ(request_origin(std::nullopt, "velloma://localhost.evil/index.html"), "velloma://localhost.evil");
  EXPECT_EQ(request_origin(std::nullopt, "garbage"), std::nullopt);
  EXPECT_EQ(request_origin(std::nullopt, std::nullopt), std::nullopt);

  // Here nullopt means that nothing speaks against the command.
  EXPECT_EQ(refuse_command("POST", "velloma://localhost"), std::nullopt);
  struct Case {
    std::string_view method;
    std::optional<std::string> origin;
    int status;
  };
  // The method alone is enough for a 405, even from the right origin. The origin must match
  // exactly; "null" is the text browsers send for an opaque origin.
  const Case kRefused[] = {
      {"GET", "velloma://localhost", 405},
      {"POST", std::nullopt, 403},
      {"POST", "null", 403},
      {"POST", "http://localhost", 403},
      {"POST", "velloma://localhost.evil", 403},
  };
  for (const auto& c : kRefused) {
    auto refused = refuse_command(c.method, c.origin);
    ASSERT_TRUE(refused) << c.method;
    EXPECT_EQ(refused->status, c.status);
  }
}

TEST(PageServer, ArgumentsAndRepliesCrossAsThePageSendsAndReadsThem) {
  auto args = payload("application/json", R"({"action":"fit","action":"close"})");
  ASSERT_TRUE(args.ok());
  // The parser must not drop the repeated key, or the later check could not see it.
  EXPECT_TRUE(json::has_duplicate_keys(std::get<json::Json>(*args))) << "repeated keys kept for the table";
  auto raw = payload("application/octet-stream", "\x01\x02");
  EXPECT_EQ(std::get<std::string>(*raw), "\x01\x02");
  EXPECT_FALSE(payload("application/json", "{broken").ok());

  // The length is given because the first byte is NUL; without it the string would be empty.
  const std::string bytes("\0\xff\x80", 3);
  const Response json_r = respond({ipc::Reply::Kind::json, "null"});
  const Response bytes_r = respond({ipc::Reply::Kind::bytes, bytes});
  const Response error_r = respond({ipc::Reply::Kind::error, "CONFLICT"});
  EXPECT_EQ(std::tie(json_r.status, json_r.mime, json_r.body), std::make_tuple(200, std::string("application/json"), std::string("null")));
  EXPECT_EQ(std::tie(bytes_r.status, bytes_r.mime, bytes_r.body),
            std::make_tuple(200, std::string("application/octet-stream"), bytes));
  // Any 4xx status passes; the body carries the error code unchanged.
  EXPECT_EQ(error_r.status / 100, 4);
  EXPECT_EQ(error_r.body, "CONFLICT");
}

}  // namespace
}  // namespace velloma::page_server
