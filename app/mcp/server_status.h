// The tool servers as the running daemon reports them, and the page's two commands on
// the control socket: their status, and a reload of the tool-server list.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tool/cli_error.h"
#include "platform/invocation.h"

namespace app::mcp {

struct McpServerStatus {
  std::string id;
  std::string status = "unknown";  // the daemon says "ready", "failed" or "not_started"
  std::int64_t tools = 0;
  std::string error;
  bool operator==(const McpServerStatus&) const = default;
  // {"id", "status", "tools", "error"}, always all four.
  platform::Json to_json() const;
};

// One element of the daemon's "servers" list. Members missing or of another type keep
// their defaults; `tools` is taken only as an integer that fits 64 signed bits.
McpServerStatus status_from_record(const nlohmann::json& record);

// The statuses in the answer's order; CliError::Parse "malformed status response" when
// the answer holds no "servers" list (a daemon's error answer included).
std::expected<std::vector<McpServerStatus>, tool::CliError> statuses_from_answer(const nlohmann::json& answer);

std::expected<std::vector<McpServerStatus>, tool::CliError> mcp_servers_status();
// The daemon's answer as it stands ({"reload": {"added", "removed", "failed"}}).
std::expected<nlohmann::json, tool::CliError> mcp_servers_reload();

}  // namespace app::mcp
