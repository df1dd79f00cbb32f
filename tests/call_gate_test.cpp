/*
 * Checks that a closing gate turns new calls away and waits for those inside, but no longer than
 * the given time.
 */
#include "commands/call_gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velloma {
namespace {

using namespace std::chrono_literals;

TEST(CallGate, ClosingWaitsForTheCallsInsideAndLetsNoNewOneIn) {
  CallGate gate;
  std::promise<void> finish;
  auto ticket = gate.enter();
  ASSERT_TRUE(ticket);
  std::thread writer([t = std::move(*ticket), done = finish.get_future()]() mutable { done.wait(); });
  // Drops the moved-from ticket, leaving the thread's as the one counted.
  ticket.reset();
  EXPECT_EQ(gate.inside(), 1u);

  auto closing = std::async(std::launch::async, [&] { return gate.close(60s); });
  // A ticket won here is dropped at once, so this loop does not itself hold up the closing.
  while (gate.enter()) {  // the gate closes on the other thread
    std::this_thread::yield();
  }
  EXPECT_EQ(closing.wait_for(0s), std::future_status::timeout) << "still waiting for the writer";
  finish.set_value();
  writer.join();
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(gate.inside(), 0u);
}

TEST(CallGate, ACallThatNeverEndsCannotHoldTheExit) {
  CallGate gate;
  auto stuck = gate.enter();
  ASSERT_TRUE(stuck);
  EXPECT_FALSE(gate.close(10ms));
  EXPECT_FALSE(gate.enter());
  EXPECT_TRUE(CallGate().close(0ms)) << "nothing inside";
}

}  // namespace
}  // namespace velloma
