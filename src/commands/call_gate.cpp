/*
 * One mutex guards the closed flag and the count of calls inside; each departure lowers the count
 * and wakes `close`.
 */
#include "commands/call_gate.hpp"

namespace velloma {

std::optional<CallGate::Ticket> CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  ++inside_;
  return std::optional<Ticket>(std::in_place, this);
}

bool CallGate::close(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // The wait releases the mutex, so `leave` can get in.
  return left_.wait_for(lock, patience, [this] { return inside_ == 0; });
}

std::size_t CallGate::inside() {
  std::lock_guard lock(mutex_);
  return inside_;
}

void CallGate::leave() {
  std::lock_guard lock(mutex_);
  --inside_;
  left_.notify_all();
}

}  // namespace velloma
