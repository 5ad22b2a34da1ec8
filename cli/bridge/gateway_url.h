// The bridge websocket's address from the gateway base URL of the login bundle.
#pragma once

#include <string>
#include <string_view>

namespace tool::bridge {

// Trailing slashes dropped, https → wss, http → ws, then "/ws/cli-shell".
std::string websocket_url(std::string_view base);

}  // namespace tool::bridge
