// One factory per command file; cli/cmd/tree.cpp assembles them in the order the help
// lists them. A command's body lives in its own file beside its flags.
#pragma once

#include "cli/cmd/command.h"

namespace tool::cmd {

Command root_command();
Command status_command();
Command doctor_command();
Command room_command();
Command byoa_command();
Command run_command();
Command agent_shell_command();
Command agent_shell_stop_command();
Command policy_command();
Command push_command();
Command ls_remote_command();
Command pull_command();
Command stop_command();
Command logs_command();
Command update_command();
Command debug_command();
Command ask_command();
Command id_command();
Command login_command();
Command whoami_command();
Command logout_command();
Command help_command();

}  // namespace tool::cmd
