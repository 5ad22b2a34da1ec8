#include "cli/bridge/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tool::bridge {
namespace {

// Tasks that wait for the test to let them go, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int most = 0;
  int finished = 0;

  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      --running;
      ++finished;
      changed.notify_all();
    };
  }
  void wait_for(const std::function<bool()>& state) {
    std::unique_lock lock(mutex);
    changed.wait(lock, state);
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(Tasks, ALaneRunsItsLimitQueuesWhatItMayAndRefusesTheRest) {
  Tasks tasks({.running = 2, .waiting = 3});
  Gate commands;
  Gate reads;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tasks.spawn(Tasks::Lane::command, commands.task())) << i;
  EXPECT_FALSE(tasks.spawn(Tasks::Lane::command, commands.task()));
  commands.wait_for([&] { return commands.running == 2; });

  // The other lane is not held up by hanging commands.
  EXPECT_TRUE(tasks.spawn(Tasks::Lane::request, reads.task()));
  reads.wait_for([&] { return reads.running == 1; });
  reads.release();
  reads.wait_for([&] { return reads.finished == 1; });

  commands.release();
  commands.wait_for([&] { return commands.finished == 5; });
  EXPECT_EQ(commands.most, 2);
  // With the lane free again, it takes work once more.
  EXPECT_TRUE(tasks.spawn(Tasks::Lane::command, commands.task()));
  commands.wait_for([&] { return commands.finished == 6; });
}

// Bounded: a lane that never gets there fails the test instead of hanging it.
bool lane_waits(Tasks& tasks, Tasks::Lane lane, std::size_t threads) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tasks.waiting_threads(lane) != threads) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Tasks, AFinishedThreadTakesTheNextTaskHoldingNothingOfTheLastOne) {
  Tasks tasks;
  Gate gate;
  std::thread::id first;
  std::thread::id second;
  auto held = std::make_shared<int>(0);
  EXPECT_TRUE(tasks.spawn(Tasks::Lane::command, [&first, held] { first = std::this_thread::get_id(); }));
  ASSERT_TRUE(lane_waits(tasks, Tasks::Lane::command, 1));
  // What the task captured (a connection's socket) is let go while the thread waits.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(tasks.spawn(Tasks::Lane::command, [&] {
    second = std::this_thread::get_id();
    gate.task()();
  }));
  gate.wait_for([&] { return gate.running == 1; });
  EXPECT_EQ(second, first);
  EXPECT_EQ(tasks.waiting_threads(Tasks::Lane::command), 0U);
  // A second task while the first runs gets a thread of its own.
  EXPECT_TRUE(tasks.spawn(Tasks::Lane::command, gate.task()));
  gate.wait_for([&] { return gate.running == 2; });
  gate.release();
  gate.wait_for([&] { return gate.finished == 2; });
  // Only one of the two waits on; the other ends.
  ASSERT_TRUE(lane_waits(tasks, Tasks::Lane::command, 1));
  EXPECT_EQ(tasks.waiting_threads(Tasks::Lane::request), 0U);
  // Joining ends the waiting thread at once.
  tasks.join_all();
  EXPECT_EQ(tasks.waiting_threads(Tasks::Lane::command), 0U);
}

}  // namespace
}  // namespace tool::bridge
