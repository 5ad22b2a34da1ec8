/*
 * Answers the profile route with a JSON object built from the user id in the caller's bearer
 * token. The claims are checked first, so the profile is built only once there is a user to name.
 */
#include "devservice/profile_routes.h"

#include <string>

#include <nlohmann/json.hpp>

#include "devservice/live_token.h"

namespace devservice {
namespace {

using nlohmann::json;

// The service leaves out what it does not know and never sends null for a text.
json profile_of(const std::string& user) {
  return {{"userInfoId", user},          {"userName", ""},              {"email", user + "@example.invalid"},
          {"agentName", "Agent " + user}, {"agentVibe", "calm"},         {"agentCreature", "kestrel"},
          {"primaryLoginType", "email"},  {"currentLoginType", "email"}, {"isGuest", false},
          {"tgPushMuted", false},         {"wechatPushMuted", false},    {"feishuPushMuted", false},
          {"showTokenUsage", false},      {"stats", nullptr}};
}

}  // namespace

void install_profile_routes(Server& server) {
  server.handle("GET", "/ai/v1/agent/profile", [](const RecordedRequest& request) {
    const auto claims = live_bearer_claims(request);
    if (!claims) return json_reply(401, {{"error", "invalid access token"}});
    return json_reply(200, profile_of(user_of(*claims)));
  });
}

}  // namespace devservice
