#include "cli/cmd/commands.h"

namespace tool::cmd {

Command ls_remote_command() {
  return Command{
      .name = "ls-remote",
      .short_help = "List files in your agent's workspace/uploads/ (folder-sync downlink).",
      .long_help =
          "List files in your agent's workspace/uploads/ (folder-sync downlink).\n\n"
          "Shows each file's relative path, size and modification time, so a sync client can\n"
          "decide what to pull.",
      .flags = {toggle_flag("json", "emit the listing as JSON (for sync clients)")},
      .args = ArgRule::none(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
