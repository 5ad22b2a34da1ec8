/*
 * Reads the claims out of a bearer token's middle segment and names the user they stand for. A
 * missing, malformed or expired token gives nullopt, so a route needs just one check before it
 * passes the claims to user_of.
 */
#include "devservice/live_token.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "base/base64.h"
#include "base/time.h"
#include "devservice/request_parts.h"

namespace devservice {
namespace {

using nlohmann::json;

}  // namespace

std::optional<json> live_bearer_claims(const RecordedRequest& request) {
  const auto token = bearer(request);
  if (!token) return std::nullopt;
  const auto first = token->find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token->substr(first + 1);
  // The second dot is optional: "h.p" and "h.p.s" both leave "p".
  payload = payload.substr(0, payload.find('.'));
  const auto bytes = base::base64::decode_url(payload);
  if (!bytes) return std::nullopt;
  auto claims = json::parse(*bytes, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) return std::nullopt;
  // A token whose exp equals the current second already counts as expired.
  if (claims["exp"].get<std::int64_t>() <= base::time::now_s()) return std::nullopt;
  return claims;
}

std::string user_of(const json& claims) {
  // A claim that is present but not a string is passed over for the next one.
  for (const char* claim : {"userInfoID", "sub"}) {
    if (claims.contains(claim) && claims[claim].is_string()) return claims[claim];
  }
  return "dev-user";
}

}  // namespace devservice
