#include "cli/cmd/commands.h"

namespace tool::cmd {

Command whoami_command() {
  return Command{
      .name = "whoami",
      .short_help = "Show the currently saved CLI identity (without leaking the VKR key).",
      .long_help = "Show the currently saved CLI identity (without leaking the VKR key).\n\n"
                   "Prints the scope, the key's prefix, its label and its expiry; with --verbose also the\n"
                   "gateway domain and the container id.",
      .flags = {toggle_flag("verbose", "include routing details (domain + container id)", 'v')},
      .args = ArgRule::any(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
