// The account API's routes ("/account"): refresh-token issue and rotation.
//
//   POST /account/v1/auth/cli-bundle   a bearer access token that has not expired gets a
//                                      refresh token for its user and container
//   POST /account/v1/auth/cli-refresh  {"refresh_token"} → a new access token (1 h) and a
//                                      new refresh token; the old one is used up. A used
//                                      token presented again is refused as compromised and
//                                      its whole family revoked; unknown ones are refused.
#pragma once

#include <cstdint>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::int64_t kAccessTokenLifetimeSeconds = 3600;
inline constexpr std::int64_t kRefreshTokenLifetimeSeconds = 30 * 24 * 3600;

void install_account_routes(Server& server);

}  // namespace devservice
