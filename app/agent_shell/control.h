// Starting, stopping and reporting the tool's agent shell daemon. The application keeps
// no daemon state of its own: every call reads the pid file (and its lock) afresh, so a
// daemon started from a terminal, or one that died, is seen as it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_shell/launch_options.h"
#include "app/tool/cli_error.h"
#include "app/identity/tool_identity.h"
#include "platform/invocation.h"

namespace app::agent_shell {

enum class BlockedReason { not_paired, missing_capability };

struct AgentShellStatus {
  bool running = false;
  std::int32_t pid = 0;
  std::optional<BlockedReason> blocked;
  std::vector<std::string> capabilities;
  std::optional<LaunchOptions> launched_with;
  std::uint64_t enabled_mcp_servers = 0;

  // Every key present, in this order: running, pid, blocked ({"reason"} or null),
  // capabilities, launched_with, enabled_mcp_servers.
  platform::Json to_json() const;
};

// The settle waits: polls of the liveness test a fixed pause apart.
struct SettleWait {
  int polls = 40;
  std::chrono::milliseconds pause{25};
};

// Why the identity may not run a daemon; none when it may.
std::optional<BlockedReason> blocked_reason(const identity::Identity& identity);

// The checks of a start, in order: an unpaired identity or one without "shell" is refused
// (CliError::Parse "not_paired" / "missing_capability"); a running daemon needs nothing
// (none answered); otherwise the options are recorded and the tool's arguments answered:
// "agent-shell [--foreground] [--yolo]".
std::expected<std::optional<std::vector<std::string>>, tool::CliError> plan_start(const identity::Identity& identity,
                                                                                   LaunchOptions options);

// SIGTERM to the daemon, only while its lock proves the pid its own; logged when sent.
// The bridge queue (bridge_queue.h) waits for the daemon to go, on timers.
void signal_stop();

// Small reads only: the pid file, the options file while running, the tool-server list.
AgentShellStatus status_with(const identity::Identity& identity);

}  // namespace app::agent_shell
