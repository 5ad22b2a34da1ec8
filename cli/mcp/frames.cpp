/*
 * Turns one frame into at most one proxy call and builds the reply around its outcome. The reply
 * starts with the type and id taken from the frame; proxy failures travel inside it as "error",
 * while no reply at all means the frame was not one of these.
 */
#include "cli/mcp/frames.h"

#include <string>

#include "cli/shell/daemon_log.h"

namespace tool::mcp {

namespace {

// A member of another JSON type counts as absent, since converting it to a string would throw.
std::string text_member(const nlohmann::json& frame, const char* key) {
  const auto found = frame.find(key);
  return found != frame.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Echoed with whatever JSON type it came in; null when absent.
nlohmann::json id_of(const nlohmann::json& frame) {
  const auto found = frame.find("id");
  return found != frame.end() ? *found : nlohmann::json();
}

}  // namespace

std::optional<nlohmann::ordered_json> answer_frame(Proxy& proxy, std::stop_token stop, const nlohmann::json& frame) {
  if (!frame.is_object()) return std::nullopt;
  const std::string type = text_member(frame, "type");
  // Built before the type is checked: "mcp_call" gives "mcp_call_result", and an unknown type
  // simply drops it.
  nlohmann::ordered_json reply{{"type", type + "_result"}, {"id", id_of(frame)}};

  if (type == "mcp_status") {
    reply["servers"] = to_json(proxy.status());
    return reply;
  }
  if (type == "mcp_reload") {
    reply["reload"] = proxy.reload(stop).to_json();
    return reply;
  }
  if (type != "mcp_list" && type != "mcp_call") return std::nullopt;

  const std::string server = text_member(frame, "server");
  reply["server"] = server;
  if (type == "mcp_list") {
    // An empty list yields a reply with neither "tools" nor "error".
    auto tools = proxy.list_tools(server);
    if (!tools) {
      reply["error"] = tools.error();
    } else if (!tools->empty()) {
      auto list = nlohmann::ordered_json::array();
      for (const auto& tool : *tools) list.push_back(tool.to_json());
      reply["tools"] = std::move(list);
    }
    return reply;
  }

  const std::string tool = text_member(frame, "tool");
  std::int64_t timeout_ms = 0;
  // A value such as 2.5 or "100" is ignored and leaves 0.
  if (const auto found = frame.find("timeout_ms"); found != frame.end() && found->is_number_integer()) {
    timeout_ms = found->get<std::int64_t>();
  }
  // Keeps absent arguments apart from an explicit null, which is passed on as JSON null.
  std::optional<nlohmann::json> arguments;
  if (const auto found = frame.find("arguments"); found != frame.end()) arguments = *found;
  auto result = proxy.call_tool(stop, server, tool, timeout_ms, arguments);
  if (!result) {
    shell::logf("agent-shell: mcp: call {}/{} failed: {}", server, tool, result.error());
    reply["error"] = result.error();
  } else {
    reply["result"] = std::move(*result);
  }
  return reply;
}

}  // namespace tool::mcp
