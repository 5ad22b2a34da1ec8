// Access tokens the stand-in hands out and tests make: JSON Web Token shaped, unsigned
// ("alg": "none"), since the application reads claims and never checks signatures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devservice {

// header.payload.signature, each piece unpadded URL-safe Base64 of the given JSON.
std::string mint_jwt(const nlohmann::json& claims);

// The claims the application reads: "sub", "userInfoID", "containerId" and "exp".
std::string mint_access_token(std::string_view user, std::string_view container, std::int64_t exp);

}  // namespace devservice
