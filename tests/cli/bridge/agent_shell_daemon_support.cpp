#include "cli/bridge/agent_shell_daemon.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace tool::bridge::testing {

std::expected<base::process::PipedChild, std::string> start_agent_shell(const std::filesystem::path& binary, const std::filesystem::path& home,
                                            const EnvList& extra_env) {
  base::process::Command command{.program = binary.string(),
                                 .args = {"agent-shell", "--foreground"},
                                 .env = {{"HOME", home.string()},
                                         {"KRCHATROOM_HOME", (home / "state").string()},
                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                         {"XDG_DATA_HOME", (home / "data").string()},
                                         {"KESTRELON_DEV_SERVICE", ""},
                                         {"KRCHILD", ""},
                                         {"KRCHILD_NO_SELF_UPDATE", "1"}}};
  command.env.insert(command.env.end(), extra_env.begin(), extra_env.end());
  auto spawned = base::process::spawn_piped(command);
  if (!spawned) return std::unexpected("cannot start the agent shell: " + spawned.error().message);
  return std::move(*spawned);
}

void stop_agent_shell(const base::process::PipedChild& daemon) {
  ::kill(daemon.pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(daemon.pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-daemon.pid, SIGKILL);
  ::waitpid(daemon.pid, &status, WNOHANG);
}

}  // namespace tool::bridge::testing
