#include "app/session/tool_side.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/cli/spawn.h"
#include "app/identity/tool_identity.h"
#include "app/session/session_access.h"
#include "app/session/session_services.h"
#include "app/settings/active_binary.h"
#include "base/log.h"
#include "base/unique_fd.h"

namespace app::session::tool_side {
namespace {

constexpr std::string_view kLog = "kestrelon_app_lib::session";
constexpr int kStopChecks = 40;
constexpr std::chrono::milliseconds kCheckPause{25};

struct PidProbe {
  bool held = false;
  pid_t pid = 0;
};

pid_t parse_pid(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  pid_t pid = 0;
  for (char c : text) pid = pid * 10 + (c - '0');
  return pid;
}

// A shared try-lock fails only while the daemon holds its exclusive lock.
PidProbe probe() {
  base::UniqueFd file(::open(agent_shell_pid_file().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return {};
  PidProbe found;
  found.held = ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char buffer[32] = {};
  const ssize_t got = ::pread(file.get(), buffer, sizeof buffer - 1, 0);
  if (got > 0) found.pid = parse_pid(std::string_view(buffer, static_cast<std::size_t>(got)));
  return found;
}

bool wait_until(bool running, int checks) {
  for (int check = 0; check < checks; ++check) {
    if (agent_shell_running() == running) return true;
    std::this_thread::sleep_for(kCheckPause);
  }
  return agent_shell_running() == running;
}

bool tool_installed(const std::optional<std::filesystem::path>& tool) {
  std::error_code error;
  return tool && std::filesystem::exists(*tool, error);
}

}  // namespace

std::filesystem::path agent_shell_pid_file() { return identity::identity_root() / "cli-shell" / "agent.pid"; }

bool agent_shell_running() { return probe().held; }

std::expected<void, std::string> stop_agent_shell() {
  const PidProbe found = probe();
  if (!found.held || found.pid < 1) return {};
  if (::kill(found.pid, SIGTERM) != 0 && errno != ESRCH) {
    return std::unexpected("kill(" + std::to_string(found.pid) + ", SIGTERM): " + std::strerror(errno));
  }
  base::log::info(kLog, "sent SIGTERM to the agent shell daemon",
                  {{"action", "agent_shell_stop"}, {"pid", static_cast<std::int64_t>(found.pid)}});
  (void)wait_until(false, kStopChecks);
  return {};
}

void sign_out_tool(platform::App& app) {
  auto tool = settings::resolve_active_bin();
  if (!tool_installed(tool)) return;
  spawn_task(
      app,
      [program = tool->native()] {
        auto ran = cli::spawn::run(program, {"logout"});
        if (ran) {
          base::log::info(kLog, "CLI identity.json cleared on session expiry",
                          {{"action", "cli_logout_on_expiry"}, {"outcome", "ok"}});
          return;
        }
        base::log::warn(kLog, "kestrelon logout failed on expiry; identity.json may persist",
                        {{"action", "cli_logout_on_expiry"}, {"outcome", "error"}, {"error", ran.error().message()}});
      },
      true);
}

void refresh_tray(platform::App& app) { app.emit("shell:status", agent_shell_running()); }

void start_agent_shell_later(platform::App& app, std::chrono::milliseconds delay) {
  spawn_task(
      app,
      [&app, delay] {
        std::this_thread::sleep_for(delay);
        auto tool = settings::resolve_active_bin();
        if (!tool_installed(tool)) {
          base::log::warn(kLog, "no CLI binary found", {{"action", "agent_shell_autostart"}});
          return;
        }
        const identity::Identity identity = identity::read_identity(unix_now());
        base::log::info(kLog, "checking identity",
                        {{"action", "agent_shell_autostart"}, {"state", identity::state_name(identity.state)}});
        if (identity.state != identity::IdentityState::paired) {
          base::log::warn(kLog, "identity not paired, skipping", {{"action", "agent_shell_autostart"}});
          return;
        }
        std::expected<void, std::string> started;
        if (std::ranges::find(identity.capabilities, "shell") == identity.capabilities.end()) {
          started = std::unexpected("the login was not granted the shell capability");
        } else if (!agent_shell_running()) {
          auto ran = cli::spawn::run(tool->native(), {"agent-shell"});
          if (!ran) {
            started = std::unexpected(ran.error().message());
          } else if (!wait_until(true, kStopChecks)) {
            started = std::unexpected("the agent shell daemon did not come up");
          }
        }
        if (started) {
          base::log::info(kLog, "", {{"action", "agent_shell_autostart"}, {"outcome", "ok"}});
        } else {
          base::log::warn(kLog, "", {{"action", "agent_shell_autostart"}, {"outcome", "error"}, {"error", started.error()}});
        }
        refresh_tray(app);
      },
      true);
}

}  // namespace app::session::tool_side
