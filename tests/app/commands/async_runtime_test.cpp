// Delayed work on the application's runtime: a task waiting for its time holds no
// worker, runs once its time comes, and a quit before then neither waits for it nor runs it.
#include "app/commands/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace app::commands {
namespace {

using namespace std::chrono_literals;

TEST(AsyncRuntimeDelayedTasks, WaitingTasksHoldNoWorkerAndRunWhenTheirTimeComes) {
  AsyncRuntime runtime(AsyncRuntime::Threads{1, 1});
  constexpr int kDelayed = 8;
  std::atomic<int> delayed_ran{0};
  std::promise<void> all_ran;
  for (int i = 0; i < kDelayed; ++i) {
    runtime.spawn_after(1s, [&] {
      if (++delayed_ran == kDelayed) all_ran.set_value();
    }, /*blocking=*/i % 2 == 0);
  }
  // A task that slept out its delay would hold the one worker: this one would then run
  // after them.
  std::promise<int> prompt;
  runtime.spawn([&] { prompt.set_value(delayed_ran.load()); });
  auto seen = prompt.get_future();
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(seen.get(), 0);
  EXPECT_EQ(all_ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(delayed_ran.load(), kDelayed);
}

TEST(AsyncRuntimeDelayedTasks, ShutdownDropsAWaitingTaskWithoutWaitingForIt) {
  auto runtime = std::make_unique<AsyncRuntime>(AsyncRuntime::Threads{1, 1});
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  runtime->spawn_after(1h, [&ran, held] { ran = true; });
  runtime->spawn_after(1h, [&ran, held] { ran = true; }, /*blocking=*/true);
  const auto start = std::chrono::steady_clock::now();
  runtime->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(ran.load());
  runtime.reset();
  EXPECT_EQ(held.use_count(), 1) << "the dropped tasks were never destroyed";
}

}  // namespace
}  // namespace app::commands
