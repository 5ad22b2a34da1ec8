// Local agent management.
#include "app/commands/tables.h"

#include "app/agent_shell/activity_log.h"
#include "app/agent_shell/agent_shell_commands.h"
#include "app/tool/platform.h"
#include "app/mcp/discover.h"
#include "app/mcp/server_status.h"
#include "app/policy/policy_commands.h"
#include "app/session/sign_out.h"
#include "app/sync/sync_commands.h"
#include "app/tool/tool_commands.h"

namespace app::commands {

// Builds this owner's share of the command table, tying each name the page may invoke to a
// function and to the payload keys of its arguments. The dispatcher finds a row by exact name. It
// runs a synchronous row on the main thread and answers before returning, so a slow function there
// holds up that thread. An asynchronous row becomes a detached task instead, and blocking marks
// the ones whose work may wait, so that they don't tie up the lane the short tasks share.
std::vector<Entry> agent_commands() {
  // The string is the name the page uses and need not match the function: platform_status runs
  // tool::detect_platform. C++ cannot recover parameter names from a function pointer, so the keys
  // have to be spelled out here; file_policy_add_path lists path, read and write, and a new
  // parameter needs its key in the same change. Stopping the agent shell is synchronous while
  // starting and restarting it are not, so the stop is answered before the dispatcher returns, but
  // a start is answered later by its task.
  return {
      sync_command<&agent_shell::agent_shell_log>("agent_shell_log", Owner::agent, {"maxLines"}),
      sync_command<&agent_shell::agent_shell_log_clear>("agent_shell_log_clear", Owner::agent),
      sync_command<&agent_shell::agent_shell_log_events>("agent_shell_log_events", Owner::agent, {"maxLines"}),
      sync_command<&agent_shell::agent_shell_status>("agent_shell_status", Owner::agent),
      sync_command<&agent_shell::agent_shell_stop>("agent_shell_stop", Owner::agent),
      sync_command<&policy::exec_policy_add_allow>("exec_policy_add_allow", Owner::agent, {"pattern"}),
      sync_command<&policy::exec_policy_add_deny>("exec_policy_add_deny", Owner::agent, {"pattern"}),
      sync_command<&policy::exec_policy_get>("exec_policy_get", Owner::agent),
      sync_command<&policy::exec_policy_remove_allow>("exec_policy_remove_allow", Owner::agent, {"pattern"}),
      sync_command<&policy::exec_policy_remove_deny>("exec_policy_remove_deny", Owner::agent, {"pattern"}),
      sync_command<&policy::file_policy_add_path>("file_policy_add_path", Owner::agent, {"path", "read", "write"}),
      sync_command<&policy::file_policy_get>("file_policy_get", Owner::agent),
      sync_command<&policy::file_policy_remove_path>("file_policy_remove_path", Owner::agent, {"path"}),
      sync_command<&mcp::mcp_discover>("mcp_discover", Owner::agent),
      sync_command<&policy::mcp_servers_add>("mcp_servers_add", Owner::agent, {"server"}),
      sync_command<&policy::mcp_servers_get>("mcp_servers_get", Owner::agent),
      sync_command<&policy::mcp_servers_remove>("mcp_servers_remove", Owner::agent, {"id"}),
      sync_command<&policy::mcp_servers_set_enabled>("mcp_servers_set_enabled", Owner::agent, {"id", "enabled"}),
      sync_command<&tool::detect_platform>("platform_status", Owner::agent),
      sync_command<&sync::sync_add_folder>("sync_add_folder", Owner::agent, {"path"}),
      sync_command<&sync::sync_list>("sync_list", Owner::agent),
      sync_command<&sync::sync_remove_folder>("sync_remove_folder", Owner::agent, {"id"}),
      sync_command<&sync::sync_set_enabled>("sync_set_enabled", Owner::agent, {"id", "enabled"}),
      async_command<&agent_shell::agent_shell_restart>("agent_shell_restart", Owner::agent, {"foreground", "yolo"}),
      async_command<&agent_shell::agent_shell_start>("agent_shell_start", Owner::agent, {"foreground", "yolo"}),
      blocking(async_command<&tool::cli_ensure_pinned>("cli_ensure_pinned", Owner::agent)),
      blocking(async_command<&tool::cli_install>("cli_install", Owner::agent)),
      blocking(async_command<&tool::cli_status>("cli_status", Owner::agent)),
      blocking(async_command<&tool::cli_update_apply>("cli_update_apply", Owner::agent)),
      blocking(async_command<&tool::cli_update_check>("cli_update_check", Owner::agent)),
      blocking(async_command<&session::identity_logout>("identity_logout", Owner::agent)),
      blocking(async_command<&mcp::mcp_servers_reload>("mcp_servers_reload", Owner::agent)),
      blocking(async_command<&mcp::mcp_servers_status>("mcp_servers_status", Owner::agent)),
      async_command<&tool::settings_pick_binary>("settings_pick_binary", Owner::agent),
      async_command<&sync::sync_pick_folder>("sync_pick_folder", Owner::agent),
  };
}

}  // namespace app::commands
