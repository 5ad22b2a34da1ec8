#include "cli/cmd/commands.h"

namespace tool::cmd {

Command status_command() {
  return Command{
      .name = "status",
      .short_help = "Show every local agent, its rooms, daemon state, token TTLs.",
      .long_help = "Show every local agent, its rooms, daemon state, token TTLs.\n\n"
                   "One table for all local agents, one line per joined room: the health-at-a-glance view.",
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
