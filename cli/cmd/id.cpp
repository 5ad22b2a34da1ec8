#include "cli/cmd/commands.h"

namespace tool::cmd {

Command id_command() {
  return Command{
      .name = "id",
      .short_help = "Derive the canonical agent id (<prefix>-<hex8>) for this machine.",
      .long_help =
          "Derive the canonical agent id (<prefix>-<hex8>) for this machine.\n\n"
          "Prints exactly one line, the id, so scripts can capture it:\n"
          "  id=$(kestrelon id --prefix my_helper)\n"
          "  prefix=${id%-*}",
      .flags = {text_flag("prefix", "prefix to derive from (8-20 chars, [a-z0-9_.]); empty = random")},
      .args = ArgRule::none(),
      .run = not_built,
  };
}

}  // namespace tool::cmd
