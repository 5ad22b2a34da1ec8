// The agent gateway's bridge side ("/gateway/ws/cli-shell"), as a small working
// service: the daemon's hello is acknowledged and its pings answered; the one-shot
// clients push into, list and pull from an in-memory workspace uploads folder. Tests
// that need a scripted gateway install their own handler on the same path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kBridgePath = "/gateway/ws/cli-shell";

// The stand-in's cloud agent at work: once a daemon has said hello, it asks the daemon
// to run `command` and tells `report` what it asked and what came back, one line each.
// The one-shot clients, whose hello names no platform, are asked nothing.
struct BridgeAgent {
  std::string command;
  std::function<void(std::string_view line)> report;
};

void install_bridge_routes(Server& server, std::optional<BridgeAgent> agent = std::nullopt);

}  // namespace devservice
