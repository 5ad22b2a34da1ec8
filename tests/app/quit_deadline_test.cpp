// Quitting is bounded: a process still there when its quit's limit passes ends with the
// quit's exit code; one that got through in time is left alone.
#include "app/quit_deadline.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 50ms;

// A quit stuck for good: only the deadline can end it. Arming again changes nothing.
[[noreturn]] void stuck_quit() {
  QuitDeadline deadline(kLimit);
  deadline.arm(3);
  deadline.arm(4);
  for (;;) ::pause();
}

// A quit that got through: the deadline goes with it, and the process outlives its limit.
[[noreturn]] void quit_in_time() {
  {
    QuitDeadline deadline(kLimit);
    deadline.arm(3);
  }
  std::this_thread::sleep_for(kLimit * 4);
  std::exit(0);
}

TEST(QuitDeadline, EndsAQuitThatOutlivesItsLimitWithTheQuitsCode) {
  EXPECT_EXIT(stuck_quit(), testing::ExitedWithCode(3), "");
}

TEST(QuitDeadline, LeavesAProcessThatGotThroughInTimeAlone) {
  EXPECT_EXIT(quit_in_time(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app
