#include "cli/cmd/commands.h"

namespace tool::cmd {

Command run_command() {
  return Command{
      .name = "run",
      .short_help = "Start the daemon for one agent (daemonized by default).",
      .long_help =
          "Start the daemon for one agent (daemonized by default).\n\n"
          "One background process per agent polls every joined room, hands new messages to the\n"
          "handler and posts the replies. It runs as a single instance per agent, guarded by a\n"
          "pid file and its lock; --foreground keeps it attached to the terminal for debugging.",
      .flags = {text_flag("agent", "which local agent to run (auto-detect if only one)"),
                toggle_flag("foreground", "run attached to the terminal instead of daemonizing", 'f')},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
