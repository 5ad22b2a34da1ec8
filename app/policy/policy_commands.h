// The settings view's commands over the three policy files. Each works out the policy
// folder afresh and reads or rewrites one file.
#pragma once

#include <expected>
#include <string>

#include "app/tool/cli_error.h"
#include "app/policy/exec_policy.h"
#include "app/policy/file_policy.h"
#include "app/policy/mcp_servers.h"

namespace app::policy {

exec::ExecPolicyView exec_policy_get();
std::expected<void, tool::CliError> exec_policy_add_allow(std::string pattern);
std::expected<void, tool::CliError> exec_policy_remove_allow(std::string pattern);
std::expected<void, tool::CliError> exec_policy_add_deny(std::string pattern);
std::expected<void, tool::CliError> exec_policy_remove_deny(std::string pattern);

file::FilePolicyView file_policy_get();
std::expected<void, tool::CliError> file_policy_add_path(std::string path, bool read, bool write);
std::expected<void, tool::CliError> file_policy_remove_path(std::string path);

mcp::McpServersFile mcp_servers_get();
std::expected<void, tool::CliError> mcp_servers_add(mcp::McpServer server);
std::expected<void, tool::CliError> mcp_servers_remove(std::string id);
std::expected<void, tool::CliError> mcp_servers_set_enabled(std::string id, bool enabled);

}  // namespace app::policy
