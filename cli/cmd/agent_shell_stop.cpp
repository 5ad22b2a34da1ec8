#include "cli/cmd/commands.h"

namespace tool::cmd {

Command agent_shell_stop_command() {
  return Command{
      .name = "agent-shell-stop",
      .short_help = "Stop the agent-shell daemon (graceful SIGTERM, SIGKILL after 10s).",
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
