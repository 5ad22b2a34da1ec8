// The agent gateway's routes ("/gateway"): the chat stream the tool's ask reads.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_gateway_routes(Server& server);

}  // namespace devservice
