#include "cli/cmd/commands.h"

namespace tool::cmd {

Command logout_command() {
  return Command{
      .name = "logout",
      .short_help = "Remove the local CLI identity. Does NOT revoke the VKR key on zelto.",
      .long_help = "Remove the local CLI identity. Does NOT revoke the VKR key on zelto.\n\n"
                   "The key stays valid on your agent's side, and anyone holding the bundle text can log\n"
                   "in again, until you revoke it from your agent's chat.",
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
