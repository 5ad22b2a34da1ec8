// The shell panel's commands: start, restart and stop the daemon, and its status.
#pragma once

#include <expected>

#include "app/agent_shell/control.h"
#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"

namespace app::agent_shell {

using Answer = commands::DeferredAnswer<std::expected<void, tool::CliError>>;

// Resolve the tool (none: not_installed, nothing else happens), read the identity, queue
// the start (or the restart: stop, 400 ms, start) on the bridge queue, and answer once
// it is done and the tray refreshed, whatever the outcome. No thread waits meanwhile.
void agent_shell_start(commands::Context context, bool foreground, bool yolo, Answer answer);
void agent_shell_restart(commands::Context context, bool foreground, bool yolo, Answer answer);
// The stop, queued the same way; answers null.
void agent_shell_stop(commands::Context context, Answer answer);
AgentShellStatus agent_shell_status();

}  // namespace app::agent_shell
