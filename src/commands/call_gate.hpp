// The door through which the page's command calls enter while the program
// runs, and which closes when it ends: a call that passes holds a ticket
// until its reply is sent, a closed gate lets no new call through, and
// `close` waits a bounded time for the calls still inside, so a save, a
// purge or a renumbering that is writing gets to finish before the process
// exits, while a call stuck on a dialog cannot hold the exit forever.
// Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace velloma {

class CallGate {
 public:
  // Held by one call from its entry until its reply has been sent.
  class Ticket {
   public:
    explicit Ticket(CallGate* gate) : gate_(gate) {}
    Ticket(Ticket&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    ~Ticket() {
      if (gate_) gate_->leave();
    }

   private:
    CallGate* gate_;
  };

  // A ticket, or none once the gate is closed.
  std::optional<Ticket> enter();

  // Closes the gate and waits up to `patience` for the calls inside; true
  // when none is left.
  bool close(std::chrono::milliseconds patience);

  std::size_t inside();

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable left_;
  std::size_t inside_ = 0;
  bool closed_ = false;
};

}  // namespace velloma
