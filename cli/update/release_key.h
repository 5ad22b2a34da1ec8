// The Ed25519 public key release builds are signed with. It is a value of the build:
// compile with -DKESTRELON_RELEASE_PUBLIC_KEY="<44 characters of Base64>". A build
// without one refuses every update. For the local stand-in alone, KESTRELON_RELEASE_KEY
// names another key: it is honoured only when the update server is a loopback address,
// so the environment can never make the tool trust a remote feed's own key.
#pragma once

#include <string>
#include <string_view>

namespace tool::update {

inline constexpr std::string_view kReleaseKeyVariable = "KESTRELON_RELEASE_KEY";

// Standard Base64 of the 32 key bytes, as configured for updates from `server`.
std::string release_key_for(std::string_view server);

}  // namespace tool::update
