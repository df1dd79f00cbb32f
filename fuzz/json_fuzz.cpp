// libFuzzer target for the strict JSON reader and the writers. The input is
// read as a JSON text, once refusing repeated keys and once keeping them.
//
// What must hold for every input:
// - a refusal carries the reader's message with its line and column;
// - a text nested deeper than the limit (counted naively, brackets outside
//   strings) is refused, and an accepted value is never deeper;
// - what the reader accepts, written compact or pretty, reads back as the
//   same value and is written again byte for byte the same; so is the value
//   with its keys sorted, and a value with repeated keys once collapsed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "promise.hpp"

namespace {

using velloma::json::Json;
namespace json = velloma::json;

// The deepest nesting of brackets outside strings.
std::size_t bracket_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Depth of a value without recursion: it must hold for any value.
std::size_t value_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *at) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// Written in one form, the value reads back equal and writes the same again.
void round_trip(const Json& value, velloma::Result<std::string> (*write)(const Json&)) {
  auto written = write(value);
  if (!written) return;  // texts that are not UTF-8 have no JSON form
  auto again = json::parse(*written);
  PROMISE(again.ok());
  PROMISE(*again == value);
  auto rewritten = write(*again);
  PROMISE(rewritten.ok() && *rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool too_deep = bracket_depth(text) > json::kMaxDepth;

  auto strict = json::parse(text);
  auto kept = json::parse(text, {.duplicates = json::DuplicateKeys::keep});
  for (const auto* parsed : {&strict, &kept}) {
    if (!parsed->ok()) {
      PROMISE(parsed->error().find(" at line ") != std::string::npos);
      PROMISE(parsed->error().find(", column ") != std::string::npos);
      continue;
    }
    PROMISE(!too_deep);
    PROMISE(value_depth(**parsed) <= json::kMaxDepth);
  }
  if (kept.ok()) {
    // Repeated keys are refused by the one and kept by the other only.
    PROMISE(strict.ok() || strict.error().starts_with("duplicate key"));
    const Json collapsed = json::collapse(*kept);
    round_trip(collapsed, json::compact);
    if (strict.ok()) PROMISE(collapsed == *strict);
  }
  if (!strict.ok()) return 0;
  round_trip(*strict, json::compact);
  round_trip(*strict, json::pretty);
  round_trip(json::sorted(*strict), json::compact);
  return 0;
}
