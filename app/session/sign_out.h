// Signing out on this machine: the application's session and the tool's pairing both
// end, the daemon first (so nothing keeps acting for the account while it goes).
#pragma once

#include <expected>

#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"

namespace app::session {

// Without a tool path nothing happens (not_installed). Otherwise: stop the daemon,
// delete the session row, run the tool's "logout"; when that fails, remove the tool's
// identity file directly. Only when the identity is gone are the live task websocket
// stopped, the tray refreshed, "logged_out" recorded and "sso:expired" sent; when it
// could not be removed the tool's error is answered (the session row stays deleted).
std::expected<void, tool::CliError> identity_logout(commands::Context context);

}  // namespace app::session
