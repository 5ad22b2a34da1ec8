#include "cli/cmd/commands.h"

#include "cli/config/public_server.h"

namespace tool::cmd {

Command doctor_command() {
  return Command{
      .name = "doctor",
      .short_help = "Run a set of diagnostic checks against the local install.",
      .long_help = "Run a set of diagnostic checks against the local install.\n\n"
                   "Checks that the home folder is writable, that the tools the backends need are\n"
                   "installed, that every handler.yaml is valid and that the kr-chatroom service is\n"
                   "reachable. Exits non-zero when a check fails, so scripts can gate on it.",
      .flags = {text_flag("server", "kr-chatroom base URL to probe (defaults to the public one)",
                          config::public_chatroom_url())},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
