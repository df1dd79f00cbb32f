// velloma-call: the core without a window, for scripted end-to-end runs and
// benchmarks. A developer's tool, not part of the editor.
//
//   velloma-call --data DIR --documents DIR [--dialogs FILE]
//
// Reads one request per line, {"command": NAME, "args": OBJECT}, and answers
// each on one line before reading the next: {"json": REPLY} with the reply's
// compact JSON spliced in as the page would receive it, {"bytes": BASE64} or
// {"error": TEXT}. Events the core emits meanwhile come first, each as
// {"event": NAME, "payload": VALUE}; every dialog is announced as the event
// "dialog" and answered from the list in FILE, in order.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "base/blocking_pool.hpp"
#include "commands/commands.hpp"
#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "library/platform.hpp"
#include "interface/scripted_shell.hpp"

namespace {

namespace fs = std::filesystem;
using velloma::json::Json;

std::mutex g_output;

void print_line(const std::string& line) {
  std::lock_guard lock(g_output);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string quoted(const std::string& text) {
  auto written = velloma::json::compact(Json(text));
  return written ? *written : "\"\"";
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t chunk = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kDigits[(chunk >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

void print_event(std::string_view event, const Json& payload) {
  auto body = velloma::json::compact(payload);
  print_line("{\"event\":" + quoted(std::string(event)) + ",\"payload\":" + (body ? *body : "null") + "}");
}

// Hands the disk watcher's events to the same output.
class EventsToShell : public velloma::platform::EventSink {
 public:
  explicit EventsToShell(velloma::Shell& shell) : shell_(shell) {}
  velloma::Result<void> emit(std::string_view event, const Json& payload) override {
    return shell_.emit(event, payload);
  }

 private:
  velloma::Shell& shell_;
};

int usage() {
  std::fprintf(stderr, "usage: velloma-call --data DIR --documents DIR [--dialogs FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> data, documents, dialogs;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") data = argv[i + 1];
    else if (flag == "--documents") documents = argv[i + 1];
    else if (flag == "--dialogs") dialogs = argv[i + 1];
    else return usage();
  }
  if (!data || !documents || argc % 2 == 0) return usage();

  Json answers = Json::array();
  if (dialogs) {
    std::ifstream in(*dialogs, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = velloma::json::parse(text.str());
    if (!parsed || !parsed->is_array()) {
      std::fprintf(stderr, "velloma-call: %s is not a JSON list of answers\n", dialogs->c_str());
      return 2;
    }
    answers = std::move(*parsed);
  }

  velloma::ScriptedShell shell(*data, *documents, std::move(answers), print_event);
  velloma::platform::store_handle(std::make_unique<EventsToShell>(shell));
  velloma::BlockingPool pool;
  velloma::ipc::Reredi state;
  velloma::word_preview::Preview preview;
  velloma::search::Indexers indexers(pool);
  velloma::ipc::CommandTable table({state, shell, pool, preview, indexers});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = velloma::json::parse(line, {.duplicates = velloma::json::DuplicateKeys::keep});
    if (!request || !request->is_object() || !request->contains("command") || !(*request)["command"].is_string()) {
      print_line("{\"error\":" + quoted(request ? "a request is {\"command\": NAME, \"args\": OBJECT}" : request.error()) + "}");
      continue;
    }
    const std::string name = (*request)["command"].get<std::string>();
    Json args = request->contains("args") ? (*request)["args"] : Json::object();

    std::promise<velloma::ipc::Reply> answered;
    auto reply = answered.get_future();
    if (!table.call(name, std::move(args), [&answered](velloma::ipc::Reply r) { answered.set_value(std::move(r)); })) {
      print_line("{\"error\":" + quoted(velloma::ipc::not_found(name)) + "}");
      continue;
    }
    const auto r = reply.get();
    switch (r.kind) {
      case velloma::ipc::Reply::Kind::json: print_line("{\"json\":" + r.body + "}"); break;
      case velloma::ipc::Reply::Kind::bytes: print_line("{\"bytes\":\"" + base64(r.body) + "\"}"); break;
      case velloma::ipc::Reply::Kind::error: print_line("{\"error\":" + quoted(r.body) + "}"); break;
    }
  }
  return 0;
}
