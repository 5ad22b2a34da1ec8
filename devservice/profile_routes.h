// The AI API's profile route ("/ai"):
//
//   GET /ai/v1/agent/profile   a bearer access token that has not expired gets the profile
//                              of its user (the token's `userInfoID`, else `sub`): that id,
//                              an agent name made from it, a few fields left out, and
//                              every flag false. A missing or expired token answers 401,
//                              so a client's refresh-and-retry runs as against the service.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_profile_routes(Server& server);

}  // namespace devservice
