// Daemon control without a real daemon: the refusals before the tool runs, a running
// daemon that needs no start, a stale pid that is never signalled, and the status. The
// tool's runs themselves are the bridge queue's (bridge_queue_test.cpp).
#include "app/agent_shell/control.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/agent_shell/daemon_files.h"
#include "app/settings/scratch.h"
#include "base/unique_fd.h"

namespace app::agent_shell {
namespace {

using identity::Identity;
using identity::IdentityState;
using test_support::read_text;

// Both ScopedEnv members are built from the path of the folder declared just above them, so the
// declaration order matters: moved up, a variable would read a folder that does not exist yet.
class AgentShellControl : public testing::Test {
 protected:
  std::filesystem::path shell() const { return root_.path() / "cli-shell"; }
  static Identity paired(std::vector<std::string> capabilities) {
    return Identity{.state = IdentityState::paired, .capabilities = std::move(capabilities)};
  }

  test_support::TempFolder root_;
  test_support::ScopedEnv home_{"KRCHATROOM_HOME", root_.path().string()};
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
};

// Capabilities are matched exactly: "Shell" and "shell " do not grant "shell". Pairing is judged
// apart from them: an expired identity that still holds "shell" gets not_paired, and so does a
// revoked one with no capability.
TEST_F(AgentShellControl, TheStatusShowsWhyADaemonMayNotRun) {
  struct Case {
    Identity identity;
    const char* detail;
  };
  const Case cases[] = {
      {paired({"files"}), "missing_capability"},
      {paired({"Shell", "shell "}), "missing_capability"},
      {Identity{.state = IdentityState::expired, .capabilities = {"shell"}}, "not_paired"},
      {Identity{.state = IdentityState::revoked}, "not_paired"},
  };
  for (const auto& c : cases) {
    const auto planned = plan_start(c.identity, LaunchOptions{});
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(planned.error(), tool::CliError::parse(c.detail));
    const auto status = status_with(c.identity).to_json();
    EXPECT_EQ(status["blocked"]["reason"], c.detail);
    EXPECT_EQ(status["capabilities"], platform::Json(c.identity.capabilities));
  }
  // A refused start leaves no launch options behind, so a later status cannot show options of a
  // daemon that was not launched.
  EXPECT_FALSE(std::filesystem::exists(launch_opts_file()));
}

TEST_F(AgentShellControl, ARunningDaemonIsReportedAndNotStartedAgain) {
  // Both files exist here but nobody holds the lock, so pid comes out as 0 and launched_with as
  // null: what is left on disk counts for nothing by itself.
  root_.write("cli-shell/agent.pid", std::to_string(::getpid()) + "\n");
  root_.write("cli-shell/launch-opts.json", R"({"foreground":false,"yolo":true})");
  // An entry without id and command is not counted, hence 0 enabled servers.
  config_.write("kestrelon/mcp-servers.toml", "servers:\n- {}\n");
  EXPECT_EQ(status_with(paired({"shell"})).to_json().dump(),
            R"({"running":false,"pid":0,"blocked":null,"capabilities":["shell"],"launched_with":null,"enabled_mcp_servers":0})");

  // flock belongs to the open file description, so a second open of the same file conflicts even
  // within one process. That lets the test stand in for the daemon until holder closes.
  base::UniqueFd holder(::open(pidfile().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  // Server a has no enabled key and counts, c is switched off: 1 in total.
  config_.write("kestrelon/mcp-servers.toml", "servers:\n- id: a\n  command: b\n- id: c\n  command: d\n  enabled: false\n");
  EXPECT_EQ(status_with(paired({"shell"})).to_json().dump(),
            R"({"running":true,"pid":)" + std::to_string(::getpid()) +
                R"(,"blocked":null,"capabilities":["shell"],"launched_with":{"foreground":false,"yolo":true},"enabled_mcp_servers":1})");
  // Options lacking yolo are reported as null rather than filled in with a default.
  root_.write("cli-shell/launch-opts.json", R"({"foreground":false})");
  EXPECT_TRUE(status_with(paired({"shell"})).to_json()["launched_with"].is_null());

  const auto planned = plan_start(paired({"shell"}), LaunchOptions{});
  ASSERT_TRUE(planned.has_value());
  // The outer value says the start was not refused, the empty inner one that no command has to
  // run.
  EXPECT_FALSE(planned->has_value()) << "already running: there is nothing to run";
  EXPECT_EQ(read_text(launch_opts_file()), R"({"foreground":false})") << "and the options are left as they were";
}

TEST_F(AgentShellControl, AStalePidIsNeverSignalled) {
  // This process's own pid without the lock: a signal would end the test program.
  root_.write("cli-shell/agent.pid", std::to_string(::getpid()));
  signal_stop();
  SUCCEED() << "still alive";
  EXPECT_FALSE(status_with(paired({"shell"})).running);
}

}  // namespace
}  // namespace app::agent_shell
