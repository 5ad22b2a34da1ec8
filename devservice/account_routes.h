// The account API's routes ("/account"): token refresh and bundle issue.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_account_routes(Server& server);

}  // namespace devservice
