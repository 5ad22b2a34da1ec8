/*
 * Carries out the settings commands by handing each one to the exec, file or mcp module together
 * with the path of its file. Text to be added goes through check_entry first, so a refused entry
 * returns before the file is read or written. Changes report failure as a CliError, while the
 * three get commands return only content.
 */
#include "app/policy/policy_commands.h"

#include "app/policy/policy_file.h"
#include "base/control_text.h"

namespace app::policy {
namespace {

std::filesystem::path exec_file() { return config_root() / kExecPolicyFile; }
std::filesystem::path file_file() { return config_root() / kFilePolicyFile; }
std::filesystem::path mcp_file() { return config_root() / kMcpServersFile; }

// What is added must survive the line-based file and the terminal that lists it; what
// is removed is taken as it stands, so an entry written elsewhere can still go.
std::expected<void, tool::CliError> check_entry(std::string_view what, std::string_view text) {
  auto checked = base::control_text::check_entry(what, text);
  // The check's text becomes a parse error, the same kind that unreadable_refusal gives.
  if (!checked) return std::unexpected(tool::CliError::parse(std::move(checked.error())));
  return {};
}

}  // namespace

exec::ExecPolicyView exec_policy_get() { return exec::view(exec_file()); }
std::expected<void, tool::CliError> exec_policy_add_allow(std::string pattern) {
  if (auto checked = check_entry("a command rule", pattern); !checked) return checked;
  return exec::add_allow(exec_file(), pattern);
}
std::expected<void, tool::CliError> exec_policy_remove_allow(std::string pattern) {
  return exec::remove_allow(exec_file(), pattern);
}
std::expected<void, tool::CliError> exec_policy_add_deny(std::string pattern) {
  if (auto checked = check_entry("a command rule", pattern); !checked) return checked;
  return exec::add_deny(exec_file(), pattern);
}
std::expected<void, tool::CliError> exec_policy_remove_deny(std::string pattern) {
  return exec::remove_deny(exec_file(), pattern);
}

file::FilePolicyView file_policy_get() { return file::view(file_file()); }
std::expected<void, tool::CliError> file_policy_add_path(std::string path, bool read, bool write) {
  if (auto checked = check_entry("a path", path); !checked) return checked;
  return file::add_path(file_file(), path, read, write);
}
std::expected<void, tool::CliError> file_policy_remove_path(std::string path) { return file::remove_path(file_file(), path); }

mcp::McpServersFile mcp_servers_get() { return mcp::load(mcp_file()); }
std::expected<void, tool::CliError> mcp_servers_add(mcp::McpServer server) {
  // Both checks come before add_server, so a server refused for its command leaves an existing
  // entry with the same id as it was.
  if (auto checked = check_entry("a tool-server id", server.id); !checked) return checked;
  if (auto checked = check_entry("a tool-server command", server.command); !checked) return checked;
  return mcp::add_server(mcp_file(), server);
}
// servers_of does not refuse two entries with one id, so this may drop more than one.
std::expected<void, tool::CliError> mcp_servers_remove(std::string id) { return mcp::remove_server(mcp_file(), id); }
// An id that matches no server is no error: the file is read and written back with the same
// servers.
std::expected<void, tool::CliError> mcp_servers_set_enabled(std::string id, bool enabled) {
  return mcp::set_enabled(mcp_file(), id, enabled);
}

}  // namespace app::policy
