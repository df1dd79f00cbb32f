#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <unordered_set>
#include <vector>

namespace velloma::json {

namespace {

// The library's messages start with an internal tag such as
// "[json.exception.parse_error.101] "; the writer has no use for it.
std::string without_tag(std::string message) {
  if (message.starts_with("[json.exception.")) {
    const auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return message;
}

std::string position_text(std::string_view text, std::size_t consumed) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// An input iterator that counts what the parser has consumed, so that faults
// the parser itself does not detect (duplicate keys) can still be placed.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  std::size_t* consumed = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*consumed;
    return *this;
  }
  CountingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// Builds the value itself rather than through the library's DOM builder, so
// that repeated keys can be refused, replaced or kept as asked.
class StrictHandler {
 public:
  StrictHandler(Json& result, std::string_view text, const std::size_t& consumed, ReadOptions options)
      : result_(result), text_(text), consumed_(consumed), options_(options) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (!deeper()) return false;
    Json* made = put_container(Json::object());
    keys_.emplace_back();
    stack_.push_back(made);
    return true;
  }
  bool key(Json::string_t& k) {
    if (options_.duplicates == DuplicateKeys::refuse && !keys_.back().insert(k).second) {
      error_ = "duplicate key \"" + k + "\" at " + position_text(text_, consumed_);
      return false;
    }
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!deeper()) return false;
    stack_.push_back(put_container(Json::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& e) {
    std::string message = without_tag(e.what());
    // Range errors (a number that overflows a double) come without a place.
    if (message.find("at line ") == std::string::npos) message += " at " + position_text(text_, position);
    error_ = std::move(message);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Whether one more container may open; the parser has just read its
  // opening bracket, which the message places.
  bool deeper() {
    if (stack_.size() < kMaxDepth) return true;
    error_ = std::string(kTooDeep) + " at " + position_text(text_, consumed_);
    return false;
  }

  // Places a value where the parser stands and returns where it went. A
  // container's address stays valid while it is filled, since its parent
  // gains no further member until it is complete.
  Json* put_container(Json value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return &result_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    if (options_.duplicates == DuplicateKeys::keep) {
      members.std::vector<std::pair<const std::string, Json>>::emplace_back(pending_key_, std::move(value));
      return &members.back().second;
    }
    Json& slot = members[pending_key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    put_container(std::move(value));
    return true;
  }

  Json& result_;
  std::string_view text_;
  const std::size_t& consumed_;
  ReadOptions options_;
  std::vector<Json*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pending_key_;
  std::string error_;
};

// The library's own float output (Grisu2) is not always the shortest text that
// reads back to the same double (30.47058 comes out as 30.470580000000002),
// and it writes infinity and NaN as null, a value no reader takes back as the
// number. So the tree is walked here: floats go through std::to_chars, which
// is the shortest round-trip form by definition, and every other scalar
// through the library's serializer, which escapes strings and checks UTF-8.
class Writer {
 public:
  Writer(std::string& out, int indent)
      : out_(out), scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' '), indent_(indent) {}

  // Throws the library's type error for text that is not UTF-8.
  Result<void> write(const Json& value, int depth) {
    if (value.is_structured() && static_cast<std::size_t>(depth) >= kMaxDepth) return fail(std::string(kTooDeep));
    switch (value.type()) {
      case Json::value_t::object: return members(value, depth);
      case Json::value_t::array: return elements(value, depth);
      case Json::value_t::number_float: return number(value.get<double>());
      default: scalars_.dump(value, false, false, 0); return {};
    }
  }

 private:
  Result<void> members(const Json& object, int depth) {
    if (object.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : object.items()) {
      if (!first) out_ += ',';
      first = false;
      break_line(depth + 1);
      scalars_.dump(Json(key), false, false, 0);
      out_ += indent_ < 0 ? ":" : ": ";
      if (auto written = write(member, depth + 1); !written) return written;
    }
    break_line(depth);
    out_ += '}';
    return {};
  }

  Result<void> elements(const Json& array, int depth) {
    if (array.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : array) {
      if (!first) out_ += ',';
      first = false;
      break_line(depth + 1);
      if (auto written = write(element, depth + 1); !written) return written;
    }
    break_line(depth);
    out_ += ']';
    return {};
  }

  Result<void> number(double value) {
    if (!std::isfinite(value)) return fail(std::string(kNotFinite));
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out_ += text;
    // A float stays a float when read back: 24.0, not 24.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return {};
  }

  void break_line(int depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth * indent_), ' ');
  }

  std::string& out_;
  nlohmann::detail::serializer<Json> scalars_;
  int indent_;
};

Result<std::string> dump(const Json& value, int indent) {
  std::string out;
  try {
    Writer writer(out, indent);
    if (auto written = writer.write(value, 0); !written) return written.failure();
  } catch (const Json::exception& e) {
    return fail(without_tag(e.what()));
  }
  return out;
}

}  // namespace

Result<Json> parse(std::string_view text, ReadOptions options) {
  // The library would skip a byte-order mark; JSON texts of ours never have one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value at line 1, column 1");
  // The library takes a NUL byte for the end of the input, so whatever
  // follows one would go unread instead of refused; JSON has no place for it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("NUL byte at " + position_text(text, nul + 1));
  }
  Json result;
  std::size_t consumed = 0;
  StrictHandler handler(result, text, consumed, options);
  CountingIterator first{text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), &consumed};
  const bool ok = Json::sax_parse(first, last, &handler);
  if (!ok) return fail(handler.error().empty() ? std::string("invalid JSON") : handler.error());
  return result;
}

bool has_duplicate_keys(const Json& object) {
  if (!object.is_object()) return false;
  std::unordered_set<std::string_view> seen;
  for (const auto& [key, value] : object.items()) {
    if (!seen.insert(key).second) return true;
  }
  return false;
}

Json collapse(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(collapse(element));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, member] : value.items()) out[key] = collapse(member);
  return out;
}

Json sorted(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sorted(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::map<std::string, const Json*> members;
  for (const auto& member : value.items()) members[member.key()] = &member.value();
  Json out = Json::object();
  for (const auto& [key, member] : members) out[key] = sorted(*member);
  return out;
}

Result<std::string> compact(const Json& value) { return dump(value, -1); }

Result<std::string> pretty(const Json& value) { return dump(value, 2); }

std::string kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "a value";
  }
}

}  // namespace velloma::json
