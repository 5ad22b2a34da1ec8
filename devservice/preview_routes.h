// The preview host's routes ("/preview"): the live task websocket and the
// container-routed workspace calls (run cancel).
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_preview_routes(Server& server);

}  // namespace devservice
