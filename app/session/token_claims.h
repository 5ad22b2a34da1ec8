// What the application reads from an access token's payload: its expiry, user and
// container. The signature is never checked here (the service checks it on every
// request); these readers only learn when to refresh and whom the token names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::session::claims {

// The payload (the piece after the first "."), Base64 in either alphabet with or without
// padding, parsed as any JSON value; none when it does not decode or parse.
std::optional<nlohmann::json> decode_claims_unverified(std::string_view token);

// "exp" as a signed 64-bit integer (no fraction, exponent or text).
std::optional<std::int64_t> jwt_exp_unverified(std::string_view token);
// "userInfoID" when it is a text, else "sub" when it is a text.
std::optional<std::string> jwt_user_id_unverified(std::string_view token);
// "containerId" when it is a text.
std::optional<std::string> jwt_container_id_unverified(std::string_view token);

}  // namespace app::session::claims
