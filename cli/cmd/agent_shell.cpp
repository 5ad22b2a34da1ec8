#include "cli/cmd/commands.h"

namespace tool::cmd {

Command agent_shell_command() {
  return Command{
      .name = "agent-shell",
      .short_help = "Let your agent run shell commands + transfer files on THIS machine (daemonized by default).",
      .long_help =
          "Let your agent run shell commands + transfer files on THIS machine (daemonized by default).\n\n"
          "Holds a websocket open to your zelto so the agent's local_shell tool can run commands\n"
          "here. Every command passes the exec policy (exec-policy.toml in the policy folder);\n"
          "with no policy, everything is denied. File transfer, when your login was granted the\n"
          "files capability, is limited to the transfer folder unless a path is allow-listed in\n"
          "file-policy.toml or --yolo is given; built-in protected paths are always refused.\n"
          "Every enabled local tool server listed in mcp-servers.toml starts with the daemon and\n"
          "is offered to the agent over the same channel under the shell capability.\n\n"
          "Needs a login first. Runs as a single instance guarded by a pid file and its lock,\n"
          "detaches by default, and works on macOS and Linux.",
      .flags = {toggle_flag("foreground", "run attached to the terminal instead of daemonizing", 'f'),
                toggle_flag("yolo", "allow file transfer to/from ANY path (built-in protected paths still refused)")},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
