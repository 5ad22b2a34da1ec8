// The release feed of the tool on the chat-room host ("/chatroom"):
//
//   GET /chatroom/kestrelon-linux-amd64       the published build; its SHA-256 (hex)
//                                             is the entity tag, and a request naming
//                                             it in If-None-Match gets an empty 304
//   GET /chatroom/kestrelon-linux-amd64.sig   the detached signature, as published
//
// Until a build is published both answer 404. Tests publish their own build and
// signature, or script a single answer over these routes.
#pragma once

#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kToolAssetPath = "/chatroom/kestrelon-linux-amd64";
inline constexpr std::string_view kToolSignaturePath = "/chatroom/kestrelon-linux-amd64.sig";

struct Release {
  std::string binary;
  std::string signature;  // served as given: standard Base64 of the 64 signature bytes
};

void install_release_routes(Server& server);

// Serves `release` from now on, in place of whatever was published before.
void publish_release(Server& server, Release release);

}  // namespace devservice
