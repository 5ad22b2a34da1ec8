// The pid file as the application reads it, and the lock that alone proves a daemon.
#include "app/agent_shell/daemon_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/settings/scratch.h"
#include "base/unique_fd.h"

namespace app::agent_shell {
namespace {

// Surrounding whitespace and one sign are accepted, but trailing letters or a second sign make the
// whole text 0, the same answer as for a missing file. 2147483648 is one past the 32-bit maximum
// and gives 0 instead of wrapping. The literal "\xFF" "1" is split because the hex escape would
// otherwise take in the 1.
TEST(ReadPid, TextForms) {
  test_support::TempFolder folder;
  struct Case {
    std::string text;
    std::int32_t pid;
  };
  const Case cases[] = {{" 4242\n", 4242}, {"+17", 17},        {"-5", -5},       {"0", 0},          {"12ab", 0},
                        {"", 0},           {"2147483647", 2147483647}, {"2147483648", 0}, {"+-3", 0}, {"\xFF" "1", 0}};
  for (const auto& c : cases) {
    const auto file = folder.write("agent.pid", c.text);
    EXPECT_EQ(read_pid(file), c.pid) << c.text;
  }
  EXPECT_EQ(read_pid(folder.path() / "absent.pid"), 0);
}

TEST(Liveness, RunningOnlyWhileTheLockIsHeld) {
  test_support::TempFolder folder;
  const auto file = folder.write("agent.pid", std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(liveness(file).running) << "a live pid without the lock is stale";
  {
    base::UniqueFd holder(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    const Liveness held = liveness(file);
    EXPECT_TRUE(held.running);
    EXPECT_EQ(held.pid, ::getpid());
    // holder is still open at this point; text that yields no pid is enough for the answer to be
    // false.
    folder.write("agent.pid", "garbage");
    EXPECT_FALSE(liveness(file).running) << "no pid to signal";
  }
  EXPECT_FALSE(liveness(file).running);
  EXPECT_FALSE(liveness(folder.path() / "none").running);
}

}  // namespace
}  // namespace app::agent_shell
