/*
 * Ends the account on this machine in a fixed order: the daemon, the session row, then the tool's
 * identity. unpair_tool decides the outcome; only when it reports the identity gone are the
 * websocket stopped, the reason recorded and the page told.
 */
#include "app/session/sign_out.h"

#include "app/agent_shell/control.h"
#include "app/chat/sync_ws.h"
#include "app/tool/spawn.h"
#include "app/identity/tool_identity.h"
#include "app/log_targets.h"
#include "app/session/session_access.h"
#include "app/session/tool_side.h"
#include "app/settings/active_binary.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::session {
namespace {

// The tool's own logout, else the identity file removed here. True when the file is gone.
std::expected<void, tool::CliError> unpair_tool(const std::filesystem::path& tool) {
  auto ran = tool::spawn::run(base::utf8::decode_lossy(tool.string()), {"logout"});
  if (ran) return {};
  const auto file = identity::identity_root() / "identity.json";
  std::error_code error;
  // remove reports a file that is already absent as no error, so a missing identity file counts as
  // unpaired.
  std::filesystem::remove(file, error);
  if (!error) {
    base::log::warn(log_targets::kSignout, "tool logout failed; removed its identity file directly",
                    {{"action", "identity_logout"}, {"outcome", "identity_removed_directly"}, {"error", ran.error().message()}});
    return {};
  }
  base::log::warn(log_targets::kSignout, "tool logout failed and its identity file could not be removed; the tool stays paired",
                  {{"action", "identity_logout"}, {"outcome", "partial"}, {"error", ran.error().message()},
                   {"detail", error.message()}});
  return std::unexpected(ran.error());
}

}  // namespace

std::expected<void, tool::CliError> identity_logout(commands::Context context) {
  platform::App& app = context.app;
  const auto tool = settings::resolve_active_bin();
  if (!tool) return std::unexpected(tool::CliError::not_installed());
  (void)session::tool_side::stop_agent_shell(app);
  (void)session::clear_session(app);
  if (auto unpaired = unpair_tool(*tool); !unpaired) {
    // By now the daemon stop and the row's deletion have been carried out, so the tray is
    // refreshed on failure as well.
    session::tool_side::refresh_tray(app);
    return unpaired;
  }
  if (auto socket = app.state<chat::SyncWsHandle>()) (void)(*socket)->send_stop();
  session::tool_side::refresh_tray(app);
  // Recorded before the event goes out, so a page that asks for the reason on receiving it finds
  // this one.
  session::set_last_expiry_reason(app, std::string(kLoggedOut));
  app.emit("sso:expired", platform::Json{{"reason", kLoggedOut}});
  base::log::info(log_targets::kSignout, "", {{"action", "identity_logout"}, {"outcome", "ok"}});
  return {};
}

}  // namespace app::session
