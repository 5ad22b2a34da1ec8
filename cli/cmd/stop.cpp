#include "cli/cmd/commands.h"

namespace tool::cmd {

Command stop_command() {
  return Command{
      .name = "stop",
      .short_help = "Stop a running agent daemon (graceful SIGTERM, SIGKILL after 10s).",
      .flags = {text_flag("agent", "which agent to stop (auto-detect if only one)")},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
