/*
 * Reads JSON text into a `Json` value and writes it back, giving failures as messages instead of
 * exceptions. `parse` runs nlohmann's SAX parser over a counting iterator; the parser's events go
 * to `StrictHandler`, which checks keys and passes the events on to the library's own DOM builder,
 * and that fills `result`. The iterator and the handler share one counter owned by `parse`, so a
 * fault found in the handler can be given a line and column. Writing goes through `dump`, whatever
 * the layout.
 */
#include "json.hpp"

#include <cstddef>
#include <iterator>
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
    // The count lives outside the iterator because the parser works on its own copies; through the
    // pointer they all advance the same number.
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

class StrictHandler {
 public:
  // `false` turns exceptions off in the DOM builder, so its `parse_error` returns false instead of
  // throwing. `consumed` is kept by reference and read when a fault occurs; a copy would stay at
  // 0.
  StrictHandler(Json& result, std::string_view text, const std::size_t& consumed, ReadOptions options)
      : dom_(result, false), text_(text), consumed_(consumed), options_(options) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    // One set for each open object, innermost last: {"a":{"a":1}} passes, while {"a":1,"a":2} has
    // a duplicate.
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    if (options_.duplicates == DuplicateKeys::refuse && !keys_.back().insert(k).second) {
      error_ = "duplicate key \"" + k + "\" at " + position_text(text_, consumed_);
      // Returning false stops the parser without a call to `parse_error`, so the message has to be
      // stored first.
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    std::string message = without_tag(e.what());
    // Range errors (a number that overflows a double) come without a place.
    if (message.find("at line ") == std::string::npos) {
      message += " at " + position_text(text_, position);
    }
    error_ = std::move(message);
    return dom_.parse_error(position, token, e);
  }

  const std::string& error() const { return error_; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::string_view text_;
  const std::size_t& consumed_;
  ReadOptions options_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string error_;
};

Result<std::string> dump(const Json& value, int indent) {
  try {
    // Strict handling makes text that is not valid UTF-8 throw, which becomes a failure below
    // rather than altered output. Valid non-ASCII characters are written as they are, not escaped.
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(without_tag(e.what()));
  }
}

}  // namespace

Result<Json> parse(std::string_view text, ReadOptions options) {
  Json result;
  std::size_t consumed = 0;
  StrictHandler handler(result, text, consumed, options);
  CountingIterator first{text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), &consumed};
  const bool ok = Json::sax_parse(first, last, &handler);
  if (!ok) return fail(handler.error().empty() ? std::string("invalid JSON") : handler.error());
  return result;
}

// A negative indent puts the whole value on one line.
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
    // Binary and discarded values end up here.
    default: return "a value";
  }
}

}  // namespace velloma::json
