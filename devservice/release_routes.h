// The release feed of the tool on the chat-room host ("/chatroom"):
//
//   GET /chatroom/kestrelon-linux-amd64       the published build; its SHA-256 (hex)
//                                             is the entity tag, and a request naming
//                                             it in If-None-Match gets an empty 304
//   GET /chatroom/kestrelon-linux-amd64.sig   the detached signature, as published
//
// and the application's release feed on the same host:
//
//   GET /chatroom/kestrelon-app/latest                 the latest version, as text
//   GET /chatroom/kestrelon-app/RELEASE-NOTES-<v>.md   that version's notes, Markdown
//
// Until a build or an application release is published these answer 404. Tests
// publish their own, or script a single answer over these routes.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice {

inline constexpr std::string_view kToolAssetPath = "/chatroom/kestrelon-linux-amd64";
inline constexpr std::string_view kToolSignaturePath = "/chatroom/kestrelon-linux-amd64.sig";
inline constexpr std::string_view kAppLatestPath = "/chatroom/kestrelon-app/latest";
inline constexpr std::string_view kAppNotesPrefix = "/chatroom/kestrelon-app/RELEASE-NOTES-";

struct Release {
  std::string binary;
  std::string signature;  // served as given: standard Base64 of the 64 signature bytes
};

struct AppRelease {
  std::string latest;                        // served as given ("0.5.49\n", "dev")
  std::map<std::string, std::string> notes;  // version -> that version's notes
};

void install_release_routes(Server& server);

// Serves `release` from now on, in place of whatever was published before.
void publish_release(Server& server, Release release);

// Serves `release` on the application's feed from now on.
void publish_app_release(Server& server, AppRelease release);

}  // namespace devservice
