/*
 * Trades the stored refresh token for a new pair of tokens and saves it. refresh_now holds the
 * application-wide refresh lock from reading the row until rotate is done, so a caller that waited
 * sees what the earlier one wrote. rotate sends the request, maps each failure to a ChatHttpError
 * and builds the new session, which store_rotation writes. Only a 401 reply deletes the row.
 */
#include "app/session/refresh.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/log_targets.h"
#include "app/session/internal/account_api.h"
#include "app/session/session_access.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/session/token_claims.h"
#include "base/http_text.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::session {
namespace {
constexpr std::size_t kServerDetailChars = 256;

using identity::ChatHttpError;

struct CliRefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t access_token_expires_in = 0;
  std::int64_t refresh_token_expires_in = 0;
};
constexpr auto json_record(base::json::For<CliRefreshResponse>) {
  using base::json::field;
  return base::json::record<CliRefreshResponse>(
      "CliRefreshResponse", field<&CliRefreshResponse::access_token>("access_token"),
      field<&CliRefreshResponse::refresh_token>("refresh_token"),
      field<&CliRefreshResponse::access_token_expires_in>("access_token_expires_in"),
      field<&CliRefreshResponse::refresh_token_expires_in>("refresh_token_expires_in"));
}

// Store failures are reported as network errors, not auth_required, because session_for_retry ends
// the session on auth_required. The guard keeps the store locked while the row is written.
std::expected<void, ChatHttpError> store_rotation(platform::App& app, const AppSession& rotated) {
  auto store = app_store(app);
  if (!store) return std::unexpected(ChatHttpError::network("session set failed: " + store.error().message));
  auto guard = (*store)->lock();
  if (!guard) return std::unexpected(ChatHttpError::network("store lock poisoned: " + guard.error().message));
  if (auto written = row::set(guard->connection(), rotated, unix_now()); !written) {
    return std::unexpected(ChatHttpError::network("session set failed: " + written.error().message));
  }
  return {};
}

// The caller must hold the refresh lock and must have checked that stored.refresh_token has a
// value, since it is dereferenced here without a test.
std::expected<void, ChatHttpError> rotate(platform::App& app, const AppSession& stored) {
  // An empty refresh token is still a token: the service decides.
  std::optional<std::string> device_id;
  // A failure here does not stop the refresh: the request goes out without the device header, and
  // the stored id is carried over into the new row.
  if (auto made = ensure_device_id(app)) device_id = std::move(*made);

  const nlohmann::json body{{"refresh_token", *stored.refresh_token}};
  auto reply = internal::account_post("/v1/auth/cli-refresh",
                                      {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                                      body.dump(), device_id, timings(app).account_request_limit);
  if (!reply) return std::unexpected(ChatHttpError::network(reply.error().message));

  // Tested before the other statuses because it is the one answer that makes the refresh token
  // useless. The caller gets auth_required even when deleting the row fails.
  if (reply->status == 401) {
    base::log::warn(log_targets::kSession, "account API rejected the refresh token; clearing the session",
                    {{"action", "cli_refresh"}, {"outcome", "rejected"}});
    (void)clear_session(app);
    return std::unexpected(ChatHttpError::auth_required());
  }
  if (reply->status < 200 || reply->status > 299) {
    const std::string text = internal::body_text(*reply);
    // The cut is made once, so the log and the error carry the same text of at most 256
    // characters.
    const std::string detail(base::utf8::truncate_chars(text, kServerDetailChars));
    const std::string message = "cli-refresh returned " + internal::status_line(reply->status) + ": " + detail;
    base::log::warn(log_targets::kSession, message, {{"action", "cli_refresh"}, {"outcome", "non_2xx"}});
    return std::unexpected(ChatHttpError::server(static_cast<std::uint16_t>(reply->status), detail));
  }
  // The body must have arrived whole and be valid UTF-8 before it is decoded as JSON; each of
  // these failures is a parse error and leaves the stored tokens in place.
  if (reply->body_error) return std::unexpected(ChatHttpError::parse("read body: " + *reply->body_error));
  if (auto text = base::http::check_utf8_body(reply->body); !text) {
    return std::unexpected(ChatHttpError::parse(text.error()));
  }
  auto decoded = base::json::read_text<CliRefreshResponse>(reply->body);
  if (!decoded) return std::unexpected(ChatHttpError::parse(decoded.error().message()));

  // The expiry is taken from the new token's own exp claim, not from access_token_expires_in.
  // Without it nothing is stored, as the row needs an expiry.
  const auto expires_at = claims::jwt_exp_unverified(decoded->access_token);
  if (!expires_at) return std::unexpected(ChatHttpError::parse("no exp in refreshed access JWT"));
  AppSession rotated{
      .access_token = decoded->access_token,
      .expires_at = *expires_at,
      .container_id = claims::jwt_container_id_unverified(decoded->access_token).value_or(stored.container_id),
      .refresh_token = decoded->refresh_token,
      .device_id = device_id ? device_id : stored.device_id,
  };
  // Writing comes last, after every check on the reply, so a bad reply cannot overwrite the old
  // tokens.
  if (auto written = store_rotation(app, rotated); !written) return written;
  base::log::info(log_targets::kSession, "access + refresh rotated", {{"action", "cli_refresh"}, {"outcome", "ok"}});
  return {};
}

}  // namespace

std::expected<void, ChatHttpError> refresh_now(platform::App& app, std::string_view rejected_access_token) {
  // Taken before the row is read. With the opposite order a waiting caller would compare against
  // the row from before the rotation and send the replaced refresh token again.
  const std::lock_guard lock(session_state(app).refresh_lock);
  const std::optional<AppSession> stored = read_session(app);
  if (!stored) return std::unexpected(ChatHttpError::auth_required());
  // Say two calls are refused with token A: the first stores token B, the second then reads B,
  // sees that it differs from A and returns success without a request.
  if (stored->access_token != rejected_access_token) return {};  // rotated while this caller waited
  if (!stored->refresh_token) {
    base::log::warn(log_targets::kSession, "401 received but no refresh token on file; re-SSO required",
                    {{"action", "cli_refresh"}, {"outcome", "no_refresh_token"}});
    return std::unexpected(ChatHttpError::auth_required());
  }
  return rotate(app, *stored);
}

}  // namespace app::session
