#include "cli/bridge/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace tool::bridge
