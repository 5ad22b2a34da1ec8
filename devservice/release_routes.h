// The release feed the tool's self-update reads.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_release_routes(Server& server);

}  // namespace devservice
