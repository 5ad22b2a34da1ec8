/*
 * Carries session changes over to the tool and its daemon. Starting and stopping the daemon both
 * go through the one bridge queue, while the tool's logout and the delayed start run as background
 * tasks. The start decides nothing in advance: its task looks up the tool and its identity after
 * the delay has passed.
 */
#include "app/session/tool_side.h"

#include "app/agent_shell/control.h"
#include "app/agent_shell/daemon_files.h"
#include "app/tool/spawn.h"
#include "app/identity/tool_identity.h"
#include "app/log_targets.h"
#include "app/session/session_access.h"
#include "app/session/session_services.h"
#include "app/settings/active_binary.h"
#include "app/desktop/tray/tray.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::session::tool_side {
namespace {

bool tool_installed(const std::optional<std::filesystem::path>& tool) {
  // The error_code overload keeps exists from throwing; a path that cannot be examined counts as
  // not installed.
  std::error_code error;
  return tool && std::filesystem::exists(*tool, error);
}

}  // namespace

std::filesystem::path agent_shell_pid_file() { return agent_shell::pidfile(); }

bool agent_shell_running() { return agent_shell::liveness().running; }

std::expected<void, std::string> stop_agent_shell(platform::App& app) {
  if (auto* queue = bridge_queue(app)) queue->stop_and_wait();
  return {};
}

void sign_out_tool(platform::App& app) {
  auto tool = settings::resolve_active_bin();
  if (!tool_installed(tool)) return;
  // The path is copied into the task because this can return before the logout has run; a failure
  // is only logged.
  spawn_task(
      app,
      [program = base::utf8::decode_lossy(tool->string())] {
        auto ran = tool::spawn::run(program, {"logout"});
        if (ran) {
          base::log::info(log_targets::kSession, "CLI identity.json cleared on session expiry",
                          {{"action", "cli_logout_on_expiry"}, {"outcome", "ok"}});
          return;
        }
        base::log::warn(log_targets::kSession, "kestrelon logout failed on expiry; identity.json may persist",
                        {{"action", "cli_logout_on_expiry"}, {"outcome", "error"}, {"error", ran.error().message()}});
      },
      true);
}

void refresh_tray(platform::App& app) { tray::refresh(app); }

void start_agent_shell_later(platform::App& app, std::chrono::milliseconds delay, Autostart which) {
  spawn_task_after(app, delay, [&app, which] {
    const bool after_sign_in = which == Autostart::after_sign_in;
    auto tool = settings::resolve_active_bin();
    if (!tool) {
      if (after_sign_in) base::log::warn(log_targets::kSession, "no CLI binary found", {{"action", "agent_shell_autostart"}});
      return;
    }
    // Read only now, so a sign-out that removed the identity during the delay ends in the
    // not-paired branch below.
    identity::Identity identity = identity::read_identity(unix_now());
    if (after_sign_in) {
      base::log::info(log_targets::kSession, "checking identity",
                      {{"action", "agent_shell_autostart"}, {"state", std::string(identity::state_name(identity.state))}});
    }
    if (identity.state != identity::IdentityState::paired) {
      // Right after a sign-in the tool should be paired, so its absence is a warning; for the
      // other start it is merely information.
      const base::log::Level level = after_sign_in ? base::log::Level::Warn : base::log::Level::Info;
      if (base::log::enabled(level, log_targets::kSession)) {
        base::log::emit(level, log_targets::kSession, "identity not paired, skipping", {{"action", "agent_shell_autostart"}});
      }
      return;
    }
    auto* queue = bridge_queue(app);
    if (queue == nullptr) return;
    if (!after_sign_in) base::log::info(log_targets::kSession, "starting agent bridge", {{"action", "agent_shell_autostart"}});
    // The identity is moved into the request, so it must not be read after this call. The callback
    // refreshes the tray whether the start worked or not; the earlier returns leave the tray
    // alone.
    queue->start({*tool, std::move(identity), agent_shell::LaunchOptions{}}, [&app](agent_shell::Outcome started) {
      if (started) {
        base::log::info(log_targets::kSession, "", {{"action", "agent_shell_autostart"}, {"outcome", "ok"}});
      } else {
        base::log::warn(log_targets::kSession, "",
                        {{"action", "agent_shell_autostart"}, {"outcome", "error"}, {"error", started.error().message()}});
      }
      refresh_tray(app);
    });
  });
}

}  // namespace app::session::tool_side
