/*
 * Walks the command tree along the given words and prints the help of the command it ends on,
 * which is the root when there are no words. The first word that names no subcommand ends the walk
 * with an error before anything is printed.
 */
#include <cstdio>

#include "base/go_format.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/help.h"

namespace tool::cmd {

namespace {

Result run_help(const Invocation& invocation) {
  const Command& root = invocation.root();
  const Command* command = &root;
  std::vector<std::string> path;
  for (const std::string& word : invocation.args()) {
    const Command* sub = command->find_subcommand(word);
    if (sub == nullptr) {
      return std::unexpected(CommandError{"unknown help topic " + base::go::quote(word)});
    }
    command = sub;
    // The subcommand's own name is kept, not the typed word, so the usage lines show the main
    // name.
    path.push_back(sub->name);
  }
  std::fputs(help_text(root, *command, path).c_str(), stdout);
  return {};
}

}  // namespace

Command help_command() {
  return Command{
      .name = "help",
      .args_usage = "[command...]",
      .short_help = "Help about any command.",
      .args = ArgRule::any(),
      .run = run_help,
  };
}

}  // namespace tool::cmd
