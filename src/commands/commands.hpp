// The table of named commands through which the page reaches the core.
//
// A call is a name and a JSON object of named arguments (or, from a broken
// caller, raw bytes). The name is matched exactly; the arguments are decoded
// in the table's fixed order, stopping at the first that fails, before any
// work starts; the work runs on a blocking thread (only `release_word` runs
// at once, on the caller's thread); the reply is sent exactly once: compact
// JSON, raw bytes or an error text. Replies of different calls are not
// ordered.
//
// The argument object is expected as parsed with repeated keys kept: a key
// repeated at the top takes its last value, while records that refuse a
// repeated field still see it.
// Threads: `call` from any thread; it never waits on a lock of the command
// state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/blocking_pool.hpp"
#include "interface/ipc.hpp"
#include "base/json.hpp"
#include "interface/shell.hpp"
#include "outline/search_indexer.hpp"
#include "typeset/word_preview.hpp"

namespace velloma::ipc {

struct Reply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string body;  // JSON text, raw bytes or the error text

  bool operator==(const Reply&) const = default;
};

// What the page sent with a call: a JSON value, or raw bytes.
using Payload = std::variant<json::Json, std::string>;

struct Context {
  Reredi& state;
  Shell& shell;
  BlockingPool& pool;
  word_preview::Preview& preview;
  // The background indexers of the search; the shell stops them when the
  // program closes.
  search::Indexers& indexers;
};

class CommandTable {
 public:
  explicit CommandTable(Context context) : context_(context) {}

  // False when the name is not a command (the caller answers
  // "Command NAME not found"); otherwise `reply` is called once, later or,
  // for `release_word`, before this returns.
  bool call(std::string_view name, Payload payload, std::function<void(Reply)> reply);

  static const std::vector<std::string_view>& names();

 private:
  Context context_;
};

// The text the shell answers for a name that is not in the table.
std::string not_found(std::string_view name);

}  // namespace velloma::ipc
