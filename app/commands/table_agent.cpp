// Local agent management.
#include "app/commands/tables.h"
#include "app/cli/platform.h"

namespace app::commands {

std::vector<Entry> agent_commands() {
  return {
      not_built("agent_shell_log", Kind::sync, Owner::agent, {{"maxLines", "optional count"}}),
      not_built("agent_shell_log_clear", Kind::sync, Owner::agent),
      not_built("agent_shell_log_events", Kind::sync, Owner::agent, {{"maxLines", "optional count"}}),
      not_built("agent_shell_status", Kind::sync, Owner::agent),
      not_built("agent_shell_stop", Kind::sync, Owner::agent),
      not_built("exec_policy_add_allow", Kind::sync, Owner::agent, {{"pattern", "text"}}),
      not_built("exec_policy_add_deny", Kind::sync, Owner::agent, {{"pattern", "text"}}),
      not_built("exec_policy_get", Kind::sync, Owner::agent),
      not_built("exec_policy_remove_allow", Kind::sync, Owner::agent, {{"pattern", "text"}}),
      not_built("exec_policy_remove_deny", Kind::sync, Owner::agent, {{"pattern", "text"}}),
      not_built("file_policy_add_path", Kind::sync, Owner::agent, {{"path", "text"}, {"read", "flag"}, {"write", "flag"}}),
      not_built("file_policy_get", Kind::sync, Owner::agent),
      not_built("file_policy_remove_path", Kind::sync, Owner::agent, {{"path", "text"}}),
      not_built("mcp_discover", Kind::sync, Owner::agent),
      not_built("mcp_servers_add", Kind::sync, Owner::agent, {{"server", "record McpServer"}}),
      not_built("mcp_servers_get", Kind::sync, Owner::agent),
      not_built("mcp_servers_remove", Kind::sync, Owner::agent, {{"id", "text"}}),
      not_built("mcp_servers_set_enabled", Kind::sync, Owner::agent, {{"id", "text"}, {"enabled", "flag"}}),
      sync_command<&cli::detect_platform>("platform_status", Owner::agent),
      not_built("sync_add_folder", Kind::sync, Owner::agent, {{"path", "text"}}),
      not_built("sync_list", Kind::sync, Owner::agent),
      not_built("sync_remove_folder", Kind::sync, Owner::agent, {{"id", "text"}}),
      not_built("sync_set_enabled", Kind::sync, Owner::agent, {{"id", "text"}, {"enabled", "flag"}}),
      not_built("agent_shell_restart", Kind::async, Owner::agent, {{"foreground", "flag"}, {"yolo", "flag"}}),
      not_built("agent_shell_start", Kind::async, Owner::agent, {{"foreground", "flag"}, {"yolo", "flag"}}),
      not_built("cli_ensure_pinned", Kind::async, Owner::agent),
      not_built("cli_install", Kind::async, Owner::agent),
      not_built("cli_status", Kind::async, Owner::agent),
      not_built("cli_update_apply", Kind::async, Owner::agent),
      not_built("cli_update_check", Kind::async, Owner::agent),
      not_built("identity_logout", Kind::async, Owner::agent),
      not_built("mcp_servers_reload", Kind::async, Owner::agent),
      not_built("mcp_servers_status", Kind::async, Owner::agent),
      not_built("settings_pick_binary", Kind::async, Owner::agent),
      not_built("sync_pick_folder", Kind::async, Owner::agent),
  };
}

}  // namespace app::commands
