#include "cli/cmd/agent_status.h"

#include <fmt/format.h>

#include "cli/runtime/daemon.h"

namespace tool::cmd {

std::string ttl_text(std::int64_t seconds) {
  if (seconds <= 0) return "EXPIRED";
  return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60);
}

std::string daemon_status(std::string_view agent_id) {
  const auto probe = runtime::probe_daemon(agent_id);
  if (probe.state == runtime::DaemonState::running) return fmt::format("running pid={}", probe.pid);
  if (probe.pid == 0) return "stopped";
  return fmt::format("stale pid={}", probe.pid);
}

}  // namespace tool::cmd
