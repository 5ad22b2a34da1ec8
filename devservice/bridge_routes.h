// The agent gateway's bridge side ("/gateway/ws/cli-shell"), as a small working
// service: the daemon's hello is acknowledged and its pings answered; the one-shot
// clients push into, list and pull from an in-memory workspace uploads folder. Tests
// that need a scripted gateway install their own handler on the same path.
#pragma once

#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kBridgePath = "/gateway/ws/cli-shell";

void install_bridge_routes(Server& server);

}  // namespace devservice
