#include "cli/cmd/commands.h"

namespace tool::cmd {

Command logs_command() {
  return Command{
      .name = "logs",
      .short_help = "Tail the daemon log for an agent.",
      .flags = {text_flag("agent", "which agent (auto-detect if only one)"),
                toggle_flag("follow", "keep streaming as new lines arrive", 'f'),
                integer_flag("lines", "number of trailing lines to show first", 40, 'n')},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
