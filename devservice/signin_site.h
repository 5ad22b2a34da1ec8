// The sign-in site's routes ("/signin"). The stand-in signs everyone in at once:
//
//   GET /signin/cli-auth?redirect=<link>&state=<nonce>
//       302 to <link>?jwt=<access token>&state=<nonce>, the token naming the user
//       "user_dev" in container "ctr_dev" for one hour. Only the application's own login
//       link is accepted as the redirect (400 otherwise), so the stand-in is no open
//       redirector.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_signin_site(Server& server);

}  // namespace devservice
