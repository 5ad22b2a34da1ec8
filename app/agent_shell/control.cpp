/*
 * Decides whether a daemon may start and with which arguments, signals a running one to stop, and
 * assembles the status for the page. Each call takes its own liveness reading, so nothing is
 * cached between them. Running the tool and waiting for the daemon to come or go are left to the
 * bridge queue, which calls plan_start and signal_stop from its operations.
 */
#include "app/agent_shell/control.h"

#include <signal.h>

#include <algorithm>

#include "app/agent_shell/daemon_files.h"
#include "app/log_targets.h"
#include "app/policy/mcp_servers.h"
#include "app/policy/policy_file.h"
#include "base/log.h"

namespace app::agent_shell {
namespace {

// These words reach callers both in the status and as the text of a refused start. A new
// BlockedReason needs its own case here, or it would read as missing_capability.
std::string_view reason_word(BlockedReason reason) {
  return reason == BlockedReason::not_paired ? "not_paired" : "missing_capability";
}

}  // namespace

// Pairing is tested first, so an unpaired identity without "shell" reports not_paired.
std::optional<BlockedReason> blocked_reason(const identity::Identity& identity) {
  if (identity.state != identity::IdentityState::paired) return BlockedReason::not_paired;
  if (std::ranges::find(identity.capabilities, "shell") == identity.capabilities.end()) {
    return BlockedReason::missing_capability;
  }
  return std::nullopt;
}

platform::Json AgentShellStatus::to_json() const {
  platform::Json out;
  out["running"] = running;
  out["pid"] = pid;
  out["blocked"] = blocked ? platform::Json{{"reason", reason_word(*blocked)}} : platform::Json(nullptr);
  out["capabilities"] = capabilities;
  out["launched_with"] = launched_with ? base::json::write_ordered_json(*launched_with) : platform::Json(nullptr);
  out["enabled_mcp_servers"] = enabled_mcp_servers;
  return out;
}

std::expected<std::optional<std::vector<std::string>>, tool::CliError> plan_start(const identity::Identity& identity,
                                                                                   LaunchOptions options) {
  if (auto blocked = blocked_reason(identity)) return std::unexpected(tool::CliError::parse(std::string(reason_word(*blocked))));
  // Tested when the queued start runs, not when it was asked, so a second start sees the daemon
  // the first one brought up.
  if (liveness().running) {
    base::log::info(log_targets::kAgentShell, "", {{"action", "agent_shell_start"}, {"outcome", "already_running"}});
    return std::nullopt;
  }
  std::vector<std::string> args = {"agent-shell"};
  if (options.foreground) args.emplace_back("--foreground");
  if (options.yolo) args.emplace_back("--yolo");
  // Recorded before the run, whatever its outcome; a failure to record is no reason not to start.
  (void)write_launch_options(launch_opts_file(), options);
  return args;
}

void signal_stop() {
  // One reading serves both the test and the signal. Running implies a pid above 0, which matters
  // because kill treats 0 and negative values as process groups.
  const Liveness daemon = liveness();
  if (!daemon.running) return;
  (void)::kill(daemon.pid, SIGTERM);
  base::log::info(log_targets::kAgentShell, "", {{"action", "agent_shell_stop"}, {"outcome", "ok"}, {"pid", daemon.pid}});
}

AgentShellStatus status_with(const identity::Identity& identity) {
  AgentShellStatus status;
  const Liveness daemon = liveness();
  status.running = daemon.running;
  status.pid = daemon.pid;
  status.blocked = blocked_reason(identity);
  status.capabilities = identity.capabilities;
  // The record tells of the last start planned here, so it is read only while a daemon runs.
  if (daemon.running) status.launched_with = read_launch_options(launch_opts_file());
  status.enabled_mcp_servers = policy::mcp::count_enabled(policy::config_root() / policy::kMcpServersFile);
  return status;
}

}  // namespace app::agent_shell
