/*
 * Asks the daemon about its tool servers over the control socket and turns the answer into typed
 * statuses. mcp_servers_status passes a failed exchange on unchanged; otherwise
 * statuses_from_answer checks the outer shape strictly, while status_from_record reads each
 * element leniently. The reload answer is returned undecoded.
 */
#include "app/mcp/server_status.h"

#include <limits>

#include "app/mcp/control_client.h"

namespace app::mcp {
namespace {

std::string text_member(const nlohmann::json& record, const char* key, std::string fallback) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

std::int64_t tools_member(const nlohmann::json& record) {
  const auto found = record.find("tools");
  if (found == record.end()) return 0;
  // Must come before the signed test, which is true for unsigned values as well.
  // 9223372036854775808 is one past the largest signed value and becomes 0 here instead of turning
  // negative.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value <= kMost ? static_cast<std::int64_t>(value) : 0;
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;  // fractions (3.0 included), texts and the rest
}

}  // namespace

platform::Json McpServerStatus::to_json() const {
  return platform::Json{{"id", id}, {"status", status}, {"tools", tools}, {"error", error}};
}

McpServerStatus status_from_record(const nlohmann::json& record) {
  // An element that is no object still yields a status, with the defaults, so the result has as
  // many entries as the daemon's list.
  if (!record.is_object()) return {};
  return McpServerStatus{text_member(record, "id", ""), text_member(record, "status", "unknown"), tools_member(record),
                         text_member(record, "error", "")};
}

std::expected<std::vector<McpServerStatus>, tool::CliError> statuses_from_answer(const nlohmann::json& answer) {
  const auto malformed = [] { return std::unexpected(tool::CliError::parse("malformed status response")); };
  if (!answer.is_object()) return malformed();
  const auto servers = answer.find("servers");
  if (servers == answer.end() || !servers->is_array()) return malformed();
  std::vector<McpServerStatus> statuses;
  statuses.reserve(servers->size());
  for (const auto& record : *servers) statuses.push_back(status_from_record(record));
  return statuses;
}

// Blocks for as long as ctl_request does, so it belongs in a task, not on the main thread.
std::expected<std::vector<McpServerStatus>, tool::CliError> mcp_servers_status() {
  auto answer = ctl_request(CtlMethod::status);
  if (!answer) return std::unexpected(answer.error());
  return statuses_from_answer(*answer);
}

std::expected<nlohmann::json, tool::CliError> mcp_servers_reload() { return ctl_request(CtlMethod::reload); }

}  // namespace app::mcp
