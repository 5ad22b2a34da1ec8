#include "app/agent_shell/agent_shell_commands.h"

#include "app/session/tool_side.h"
#include "app/settings/active_binary.h"
#include "base/time.h"

namespace app::agent_shell {
namespace {

template <class Action>
std::expected<void, tool::CliError> with_tool(commands::Context context, Action&& action) {
  const auto tool = settings::resolve_active_bin();
  if (!tool) return std::unexpected(tool::CliError::not_installed());
  const identity::Identity identity = identity::read_identity(base::time::now_s());
  auto result = action(*tool, identity);
  session::tool_side::refresh_tray(context.app);
  return result;
}

}  // namespace

std::expected<void, tool::CliError> agent_shell_start(commands::Context context, bool foreground, bool yolo) {
  return with_tool(context, [&](const std::filesystem::path& tool, const identity::Identity& identity) {
    return start(tool, identity, LaunchOptions{foreground, yolo});
  });
}

std::expected<void, tool::CliError> agent_shell_restart(commands::Context context, bool foreground, bool yolo) {
  return with_tool(context, [&](const std::filesystem::path& tool, const identity::Identity& identity) {
    return restart(tool, identity, LaunchOptions{foreground, yolo});
  });
}

void agent_shell_stop(commands::Context context) {
  stop();
  session::tool_side::refresh_tray(context.app);
}

AgentShellStatus agent_shell_status() { return status_with(identity::read_identity(base::time::now_s())); }

}  // namespace app::agent_shell
