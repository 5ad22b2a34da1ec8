// Who a stand-in request comes from: the claims of its bearer access token while that
// token has not expired (the stand-in mints unsigned tokens, so nothing is verified).
// Routes answer 401 without them, so a client's refresh-and-retry runs as against the
// service.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "devservice/request_parts.h"
#include "devservice/server.h"

namespace devservice {

std::optional<nlohmann::json> live_bearer_claims(const RecordedRequest& request);

// The token's `userInfoID`, else `sub`, else "dev-user".
std::string user_of(const nlohmann::json& claims);

}  // namespace devservice
