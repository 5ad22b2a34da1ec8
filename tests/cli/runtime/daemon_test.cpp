/*
 * Exercises the pid lock, the probe, signalling and detaching with real files and processes. The
 * fixture points the state root at a fresh scratch folder for each test, so the agent name "bot"
 * can be reused without one test seeing another's files. Where the test process takes the lock
 * itself, daemon and observer are the same process. The last test detaches a real child instead,
 * which turns into the small test daemon and is watched through its probe state, exit status and
 * log.
 */
#include "cli/runtime/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "cli/config/paths.h"
#include "cli/runtime/test_daemon.h"
#include "cli/scratch.h"

extern char** environ;

namespace tool::runtime {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;

class DaemonRuntime : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  // Declared after scratch_ because its initializer reads scratch_.path(); on the way out the
  // variables are restored before the folder goes. The marker is unset so that one inherited from
  // the surroundings can't make daemonize() take this process for the child.
  ScopedEnv env_{{{std::string(config::kStateRootVariable), scratch_.path().native()},
                  {std::string(kChildMarkerVariable), std::nullopt}}};
};

TEST_F(DaemonRuntime, PidFileReadsDigitsOnly) {
  const fs::path path = scratch_.path() / "agent.pid";
  EXPECT_EQ(read_pid_file(path), 0) << "missing file";
  // Blanks around the digits are accepted, but a sign, a trailing letter or a number too large for
  // pid_t turns the whole file into 0, the same answer as for a missing file.
  const std::vector<std::pair<std::string, pid_t>> cases = {
      {"123\n", 123}, {"  77 \n", 77}, {"abc", 0},  {"", 0},
      {"12abc", 0},   {"-5\n", 0},     {"+5", 0},   {"99999999999999", 0}};
  for (const auto& [content, pid] : cases) {
    testing::write_file(path, content);
    EXPECT_EQ(read_pid_file(path), pid) << content;
  }
}

TEST_F(DaemonRuntime, HeldLockMeansRunningAndBlocksASecondDaemon) {
  EXPECT_EQ(probe_daemon("bot").state, DaemonState::stopped);

  // Optional, so that reset() can give up the lock in the middle of the test. The inner block
  // destroys the moved-from result before the probes: if that destructor still released the lock,
  // the running check below would fail.
  std::optional<PidLock> lock;
  {
    auto acquired = PidLock::acquire("bot");
    ASSERT_TRUE(acquired.has_value()) << acquired.error().message;
    lock.emplace(std::move(*acquired));
  }
  const fs::path pid_path = config::pid_file("bot");
  EXPECT_EQ(testing::read_file(pid_path), std::to_string(::getpid()) + "\n");
  EXPECT_TRUE(fs::is_directory(config::rooms_dir("bot")));
  EXPECT_TRUE(fs::is_directory(config::sessions_dir("bot")));

  const DaemonProbe probe = probe_daemon("bot");
  EXPECT_EQ(probe.state, DaemonState::running);
  EXPECT_EQ(probe.pid, ::getpid());

  // A pid that isn't the holder's shows that the error message takes its number from the file, and
  // the odd leading blank would reveal any rewrite by the refused attempt.
  testing::write_file(pid_path, " 4242\n");
  auto second = PidLock::acquire("bot");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "another daemon is running (pid=4242)");
  EXPECT_EQ(testing::read_file(pid_path), " 4242\n") << "the loser leaves the file as it was";

  lock.reset();
  // Stale differs from the stopped state at the top of the test only by the file left behind; the
  // lock is free in both, so the next acquire succeeds and replaces 4242 with its own pid.
  EXPECT_EQ(probe_daemon("bot").state, DaemonState::stale) << "the file outlives the daemon";
  auto again = PidLock::acquire("bot");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(testing::read_file(pid_path), std::to_string(::getpid()) + "\n");
}

TEST_F(DaemonRuntime, StalePidNamingALiveProcessIsNeverSignalled) {
  // No PidLock has made the agent's folder in this test, and write_file creates no parent folders.
  ASSERT_TRUE(config::ensure_agent_dir("bot").has_value());
  // This very process is alive, yet holds no lock: signalling it would end the test run.
  testing::write_file(config::pid_file("bot"), std::to_string(::getpid()) + "\n");
  for (int signal : {SIGTERM, SIGKILL}) {
    auto sent = signal_daemon("bot", signal);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->state, DaemonState::stale);
    EXPECT_EQ(sent->pid, ::getpid());
  }
}

TEST_F(DaemonRuntime, LockIsNotInheritedAcrossExec) {
  std::optional<PidLock> lock;
  {
    auto acquired = PidLock::acquire("bot");
    ASSERT_TRUE(acquired.has_value());
    lock.emplace(std::move(*acquired));
  }
  // A child that stays alive until its standard input closes. posix_spawn returns once
  // the child has run exec, and nothing here closes other descriptors for it.
  int hold[2];
  // Close-on-exec keeps the write end out of the child. With its own copy of it, the shell would
  // never see end of file and the waitpid at the end would hang. The dup2 action gives the child a
  // descriptor 0 without that flag.
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
  // Writable arrays, because argv takes char* and string literals are const.
  char sh[] = "/bin/sh", flag[] = "-c", script[] = "read line";
  char* argv[] = {sh, flag, script, nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(hold[0]);
  ASSERT_EQ(spawned, 0);

  // The child is still blocked in its read here, so a lock descriptor that had leaked through exec
  // would still be open in it.
  lock.reset();
  EXPECT_EQ(probe_daemon("bot").state, DaemonState::stale) << "the child kept the lock alive";

  ::close(hold[1]);
  // Closing the last write end has ended the child's read, so this wait returns and leaves no
  // zombie.
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST_F(DaemonRuntime, MarkedChildDoesNotDetachAgain) {
  ScopedEnv marked({{std::string(kChildMarkerVariable), "1"}});
  const fs::path log = config::agent_log("bot");
  auto child = daemonize(log);
  ASSERT_TRUE(child.has_value());
  // 0 tells the caller it is the child, as with fork(); the log must stay untouched on this path.
  EXPECT_EQ(*child, 0);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DaemonRuntime, UnusableLogFolderIsAnError) {
  // A regular file in the place of a folder makes the creation fail for root too, which missing
  // permissions would not.
  testing::write_file(scratch_.path() / "file", "x");
  auto child = daemonize(scratch_.path() / "file" / "agent.log");
  ASSERT_FALSE(child.has_value());
  EXPECT_TRUE(child.error().message.starts_with("cannot create ")) << child.error().message;
}

// Reaps the detached child whatever happens to the test, so no daemon outlives it.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    // 0 means wait() has already reaped the child. Without this check kill(0, SIGKILL) would hit
    // the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Clears the pid before waiting, so the destructor can't signal a number the system may have
  // handed to another process since.
  int wait() {
    int status = 0;
    ::waitpid(std::exchange(pid_, 0), &status, 0);
    return status;
  }

 private:
  pid_t pid_;
};

TEST_F(DaemonRuntime, DetachedDaemonRunsUntilStopped) {
  // Any marker value but "1" still detaches; the child then plays the test daemon.
  ScopedEnv daemon_env({{std::string(kChildMarkerVariable), "true"}, {testing::kTestDaemonAgentVariable, "bot"}});
  const fs::path log = config::agent_log("bot");
  auto child = daemonize(log);
  ASSERT_TRUE(child.has_value()) << child.error().message;
  ASSERT_GT(*child, 0);
  ChildGuard guard(*child);

  // Waiting for the child to come up, not timing it: the bound only ends a broken run.
  // Between taking the lock and writing its pid the daemon shows as running with pid 0.
  DaemonProbe probe;
  // 1000 rounds of 10 ms bound the wait at about ten seconds.
  for (int i = 0; i < 1000 && (probe.state != DaemonState::running || probe.pid <= 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    probe = probe_daemon("bot");
  }
  // The log tells why a start failed: the test daemon prints the failing step before it exits with
  // 2 or 3.
  ASSERT_EQ(probe.state, DaemonState::running) << testing::read_file(log);
  EXPECT_EQ(probe.pid, *child);

  // The test daemon installs its handler before it takes the lock, so once it shows as running,
  // SIGTERM leads to a normal exit with 0 and not to death by signal.
  auto sent = signal_daemon("bot", SIGTERM);
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  EXPECT_EQ(sent->state, DaemonState::running);
  const int status = guard.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << testing::read_file(log);

  EXPECT_EQ(probe_daemon("bot").state, DaemonState::stale);
  const std::string output = testing::read_file(log);
  EXPECT_NE(output.find("session leader: yes"), std::string::npos) << output;
  EXPECT_NE(output.find("stdin is the null device: yes"), std::string::npos) << output;
  EXPECT_NE(output.find("shutting down"), std::string::npos) << output;
}

}  // namespace
}  // namespace tool::runtime
