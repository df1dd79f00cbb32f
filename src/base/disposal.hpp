// Freeing what a reply no longer needs after the reply has gone. A list of
// a few thousand paths is as many small allocations, most of them made on
// other threads; freeing them costs a lookup about a millisecond of its
// answer. Handed over here, they are freed on a thread of their own.
//
// Not promised: when the freeing happens, beyond "soon, in the order handed
// over"; what is still queued when the program ends is freed then.
// Threads: any thread may hand things over; one thread, started on first
// need, frees them.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace velloma {

namespace detail {
struct Disposable {
  virtual ~Disposable() = default;
};
template <class T>
struct Held final : Disposable {
  explicit Held(T&& v) : value(std::move(v)) {}
  T value;
};
void dispose(std::unique_ptr<Disposable> garbage);
}  // namespace detail

// Takes `garbage` and frees it later, on the freeing thread.
template <class T>
  requires(!std::is_lvalue_reference_v<T>)
void dispose(T&& garbage) {
  detail::dispose(std::make_unique<detail::Held<T>>(std::move(garbage)));
}

}  // namespace velloma
