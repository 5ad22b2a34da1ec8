// The shell panel's commands: start, restart and stop the daemon, and its status.
#pragma once

#include <expected>

#include "app/agent_shell/control.h"
#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"

namespace app::agent_shell {

// Resolve the tool (none: not_installed, nothing else happens), read the identity, start
// (or restart), refresh the tray whatever the outcome.
std::expected<void, tool::CliError> agent_shell_start(commands::Context context, bool foreground, bool yolo);
std::expected<void, tool::CliError> agent_shell_restart(commands::Context context, bool foreground, bool yolo);
void agent_shell_stop(commands::Context context);
AgentShellStatus agent_shell_status();

}  // namespace app::agent_shell
