/*
 * Assembles the command line's tree by calling the factory function of each subcommand and hanging
 * the results under the root command.
 */
#include "cli/cmd/tree.h"

#include "cli/cmd/commands.h"

namespace tool::cmd {

Command command_tree() {
  Command root = root_command();
  // This assignment replaces the whole list, so a new command has to be added here to be reachable
  // from the root.
  root.subcommands = {
      status_command(),   doctor_command(),    room_command(),   byoa_command(),
      run_command(),      agent_shell_command(), agent_shell_stop_command(), policy_command(),
      push_command(),     ls_remote_command(), pull_command(),   stop_command(),
      logs_command(),     update_command(),    debug_command(),  ask_command(),
      id_command(),       login_command(),     whoami_command(), logout_command(),
      help_command(),
  };
  return root;
}

}  // namespace tool::cmd
