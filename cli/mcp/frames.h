// The gateway's tool-server frames (mcp_list, mcp_call, mcp_status, mcp_reload): the
// frame's JSON in, the reply frame's JSON out. Blocking (a call waits for the server),
// so the run loop hands each frame to a worker; mcp_status only reads state and the
// list file and may be answered on the reader.
#pragma once

#include <optional>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "cli/mcp/proxy.h"

namespace tool::mcp {

// None when the frame's "type" is not one of the four.
std::optional<nlohmann::ordered_json> answer_frame(Proxy& proxy, std::stop_token stop, const nlohmann::json& frame);

}  // namespace tool::mcp
