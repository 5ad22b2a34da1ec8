/*
 * Raises real signals in the test process to check that the first one runs the callback, that a
 * second one doesn't run it again, and that the earlier handlers return when the object ends.
 */
#include "cli/runtime/shutdown_signal.h"

#include <signal.h>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace tool::runtime {
namespace {

std::atomic<int> earlier_handler_calls{0};
extern "C" void earlier_handler(int) { ++earlier_handler_calls; }

sighandler_t current_handler(int signal) {
  // With a null new action, sigaction only reports the handler in place.
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

TEST(ShutdownSignal, FirstStopSignalCallsBackOnceThenHandlersAreRestored) {
  ::signal(SIGTERM, earlier_handler);
  ::signal(SIGINT, earlier_handler);
  // Both outlive the block below, since the callback uses them by reference.
  std::atomic<int> calls{0};
  std::promise<void> called;
  {
    auto shutdown = ShutdownSignal::install([&] {
      // A second set_value would throw, so a repeated call is only counted and fails the check on
      // calls.
      if (++calls == 1) called.set_value();
    });
    ASSERT_TRUE(shutdown.has_value()) << shutdown.error().message;
    EXPECT_FALSE(ShutdownSignal::install([] {}).has_value()) << "one at a time";

    ::raise(SIGINT);
    called.get_future().wait();
    ::raise(SIGTERM);
  }  // joins the watcher after it has seen both signals
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(earlier_handler_calls, 0);
  EXPECT_EQ(current_handler(SIGTERM), earlier_handler);
  EXPECT_EQ(current_handler(SIGINT), earlier_handler);

  auto again = ShutdownSignal::install([] {});
  EXPECT_TRUE(again.has_value()) << "free again once the first is gone";
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace tool::runtime
