// The agent gateway's bridge side ("/gateway"): the websocket the agent shell daemon
// keeps, and the workspace transfer calls of push, list and pull.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_bridge_routes(Server& server);

}  // namespace devservice
