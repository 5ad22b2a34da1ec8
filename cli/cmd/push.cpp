#include "cli/cmd/commands.h"

namespace tool::cmd {

Command push_command() {
  return Command{
      .name = "push",
      .args_usage = "<file>",
      .short_help = "Upload a local file to your agent's workspace (workspace/uploads/).",
      .long_help =
          "Upload a local file to your agent's workspace (workspace/uploads/).\n\n"
          "The file lands at workspace/uploads/<name> on the agent. It streams disk to disk\n"
          "without passing through the chat, so large binary files work. Needs a login with the\n"
          "files capability.",
      .flags = {text_flag("as", "filename to save as under workspace/uploads/ (default: source basename)")},
      .args = ArgRule::exactly(1),
      .run = not_built,
  };
}

}  // namespace tool::cmd
