/*
 * Serves two sign-in endpoints from an in-memory store of refresh tokens. The first trades an
 * unexpired access token for a refresh token that starts a new family; the second trades a refresh
 * token for a new access token and the next refresh token of that family. Spent tokens stay in the
 * store marked as used, which is how a second use is noticed and the family removed. Both handlers
 * may touch the store only under its mutex.
 */
#include "devservice/account_routes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/time.h"
#include "base/uuid.h"
#include "devservice/request_parts.h"
#include "devservice/test_jwt.h"

namespace devservice {
namespace {

struct RefreshToken {
  std::string user;
  std::string container;
  std::string family;  // every rotation of one sign-in shares it
  bool used = false;
};

struct Tokens {
  std::mutex mutex;
  std::map<std::string, RefreshToken> by_value;  // guarded by mutex
};

Reply refusal(std::string_view error, bool compromised = false) {
  nlohmann::json body{{"error", error}};
  if (compromised) body["compromised"] = true;
  return json_reply(401, body);
}

// A UUID without its four hyphens leaves 32 hex digits, so "rt_" gives a 35-character token.
std::string random_token(std::string_view prefix) {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return std::string(prefix) + id;
}

// The payload of an unsigned token, as the application reads it.
std::optional<nlohmann::json> claims_of(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1);
  // Without a second dot `find` gives `npos` and the rest of the token is taken: "a.b.c" and "a.b"
  // both yield "b".
  payload = payload.substr(0, payload.find('.'));
  auto bytes = base::base64::decode_url(payload);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which fails the object test below.
  auto claims = nlohmann::json::parse(*bytes, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

std::string text_claim(const nlohmann::json& claims, const char* key, std::string fallback) {
  const auto found = claims.find(key);
  return (found != claims.end() && found->is_string()) ? found->get<std::string>() : fallback;
}

Reply issue_bundle(Tokens& tokens, const RecordedRequest& request) {
  const auto authorization = header(request, "Authorization");
  if (!authorization || !authorization->starts_with("Bearer ")) return refusal("missing_bearer");
  const auto claims = claims_of(authorization->substr(7));
  // `exp` must be a whole number of seconds later than now; a token expiring this very second is
  // refused.
  if (!claims || !claims->contains("exp") || !(*claims)["exp"].is_number_integer() ||
      (*claims)["exp"].get<std::int64_t>() <= base::time::now_s()) {
    return refusal("invalid_access_token");
  }
  const std::string user = text_claim(*claims, "userInfoID", text_claim(*claims, "sub", ""));
  const std::string value = random_token("rt_");
  const std::string jti = random_token("jti_");
  {
    const std::lock_guard lock(tokens.mutex);
    // The `jti` of this first token becomes the family name that later rotations copy.
    tokens.by_value[value] = RefreshToken{user, text_claim(*claims, "containerId", ""), jti, false};
  }
  return json_reply(200, {{"user_id", user},
                          {"refresh_token", value},
                          {"refresh_token_jti", jti},
                          {"refresh_token_expires_in", kRefreshTokenLifetimeSeconds}});
}

Reply rotate(Tokens& tokens, const RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
    return json_reply(400, {{"error", "body must be {\"refresh_token\": \"...\"}"}});
  }
  // Held to the end, so finding, marking and replacing a token are one step; two requests with the
  // same token cannot both succeed.
  const std::lock_guard lock(tokens.mutex);
  const auto found = tokens.by_value.find(body["refresh_token"].get<std::string>());
  if (found == tokens.by_value.end()) return refusal("invalid_refresh_token");
  if (found->second.used) {
    // A rotated token seen again means two holders: the whole sign-in is revoked.
    const std::string family = found->second.family;
    // `family` is a copy because the erase destroys the entry it came from. If A was rotated to B
    // and A returns, both go, and B is then unknown.
    std::erase_if(tokens.by_value, [&](const auto& entry) { return entry.second.family == family; });
    return refusal("refresh_token_reused", true);
  }
  found->second.used = true;
  RefreshToken next = found->second;
  next.used = false;
  const std::string value = random_token("rt_");
  const std::string access =
      mint_access_token(next.user, next.container, base::time::now_s() + kAccessTokenLifetimeSeconds);
  tokens.by_value[value] = next;
  return json_reply(200, {{"access_token", access},
                          {"refresh_token", value},
                          {"access_token_expires_in", kAccessTokenLifetimeSeconds},
                          {"refresh_token_expires_in", kRefreshTokenLifetimeSeconds}});
}

}  // namespace

void install_account_routes(Server& server) {
  // Both closures share ownership, so the store outlives this call for as long as either of them
  // exists.
  auto tokens = std::make_shared<Tokens>();
  server.handle("POST", "/account/v1/auth/cli-bundle",
                [tokens](const RecordedRequest& request) { return issue_bundle(*tokens, request); });
  server.handle("POST", "/account/v1/auth/cli-refresh",
                [tokens](const RecordedRequest& request) { return rotate(*tokens, request); });
}

}  // namespace devservice
