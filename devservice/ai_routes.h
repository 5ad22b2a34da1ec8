// The AI API's routes ("/ai"): threads, messages, search, feedback, shares and runs.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_ai_routes(Server& server);

}  // namespace devservice
