/*
 * Ends a session in steps: end_session records the reason, then announce_expiry tears down the
 * tool's side and emits the event. This order lets a page that asks for the status on hearing the
 * event find the reason.
 */
#include "app/session/session_end.h"

#include "app/log_targets.h"
#include "app/session/session_access.h"
#include "app/session/tool_side.h"
#include "base/log.h"

namespace app::session {

void teardown_cli_on_expiry(platform::App& app) {
  // A failed stop is only logged, so the sign-out and the tray refresh still follow.
  if (auto stopped = tool_side::stop_agent_shell(app); !stopped) {
    base::log::warn(log_targets::kSession, "could not stop bridge on session expiry; continuing",
                    {{"action", "agent_shell_stop_on_expiry"}, {"error", stopped.error()}});
  }
  tool_side::sign_out_tool(app);
  tool_side::refresh_tray(app);
}

void announce_expiry(platform::App& app, std::string_view reason) {
  teardown_cli_on_expiry(app);
  app.emit("sso:expired", platform::Json{{"reason", reason}});
}

void end_session(platform::App& app, std::string reason) {
  set_last_expiry_reason(app, reason);
  announce_expiry(app, reason);
}

}  // namespace app::session
