// The sign-in site's routes ("/signin"). The stand-in signs in one demo user, once the
// person at the browser presses the page's button:
//
//   GET /signin/cli-auth?redirect=<link>&state=<nonce>
//       a small page with one button, a form that posts the same two fields back
//   POST /signin/cli-auth   (form fields redirect and state)
//       302 to <link>?jwt=<access token>&state=<nonce>, the token naming the user
//       "user_dev" in container "ctr_dev" for one hour
//
// Only the application's own login link is accepted as the redirect (400 otherwise),
// so the stand-in is no open redirector; a missing or empty state is refused the same way.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_signin_site(Server& server);

}  // namespace devservice
