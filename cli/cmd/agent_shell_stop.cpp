#include <fmt/format.h>

#include "cli/cmd/commands.h"
#include "cli/cmd/daemon_stop.h"
#include "cli/config/paths.h"
#include "cli/runtime/daemon.h"

namespace tool::cmd {

namespace {

Result run_agent_shell_stop(const Invocation&) {
  const auto probe = runtime::probe_daemon(config::kAgentShellId);
  return stop_daemon(config::kAgentShellId,
                     {.no_pidfile = "  · no agent-shell pidfile; nothing running",
                      .stopped = fmt::format("  ✓ stopped agent-shell (pid={})", probe.pid)});
}

}  // namespace

Command agent_shell_stop_command() {
  return Command{
      .name = "agent-shell-stop",
      .short_help = "Stop the agent-shell daemon (graceful SIGTERM, SIGKILL after 10s).",
      .args = ArgRule::any(),
      .run = run_agent_shell_stop,
  };
}

}  // namespace tool::cmd
