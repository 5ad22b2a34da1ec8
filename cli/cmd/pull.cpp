#include "cli/cmd/commands.h"

namespace tool::cmd {

Command pull_command() {
  return Command{
      .name = "pull",
      .args_usage = "<remote-path>",
      .short_help = "Download a file from your agent's workspace/uploads/ to this machine.",
      .long_help =
          "Download a file from your agent's workspace/uploads/ to this machine.\n\n"
          "The remote path is relative to uploads/, as `kestrelon ls-remote` shows it. The\n"
          "content streams disk to disk.",
      .flags = {text_flag("out", "local path to write to (default: the remote basename in the current dir)")},
      .args = ArgRule::exactly(1),
      .run = not_built,
  };
}

}  // namespace tool::cmd
