// The end of a session as the tool and the page see it. The session row and the live
// task websocket are left alone: the row's fate is the caller's.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace app::session {

// Stops the agent shell daemon (waiting up to about a second), starts the tool's logout
// in the background when a tool is installed, and refreshes the tray at once. Never fails.
void teardown_cli_on_expiry(platform::App& app);

// Tears down and sends every window "sso:expired" {"reason": reason}.
void announce_expiry(platform::App& app, std::string_view reason);

// Records `reason` as the last expiry reason, then announce_expiry.
void end_session(platform::App& app, std::string reason);

}  // namespace app::session
