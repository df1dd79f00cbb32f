// A value or the one text that describes why there is none. Every fallible
// operation of the core returns one of these; the text is what finally reaches
// the page, so it is never rewritten on the way up.
//
// Threads: a plain value type.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velloma {

// The failing side of a Result, spelled out so that `return fail("CONFLICT");`
// converts into any Result<T>. A failure of a library that numbers its
// failures (SQLite's extended result codes) keeps that number too, so that a
// caller can tell kinds of failure apart without reading a text written for
// people; it travels with the text through every `failure()`.
struct Failure {
  std::string text;
  int code = 0;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  // For handing a failure on unchanged: `if (!r) return r.failure();`
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  const std::string& error() const { return failure_.text; }
  Failure failure() const { return failure_; }

 private:
  Failure failure_;
  bool failed_ = false;
};

}  // namespace velloma
