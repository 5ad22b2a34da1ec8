/*
 * Gathers what is known about the session into one record and renders it as JSON for the page.
 * refresh_status takes the time once and uses it for both the identity and the remaining seconds.
 */
#include "app/session/refresh_status.h"

#include "app/identity/tool_identity.h"
#include "app/session/session_access.h"

namespace app::session {

platform::Json RefreshStatus::to_json() const {
  platform::Json out;
  out["has_session"] = has_session;
  out["has_refresh_token"] = has_refresh_token;
  out["access_expires_at"] = access_expires_at;
  out["seconds_until_access_expiry"] = seconds_until_access_expiry;
  out["had_session"] = had_session;
  out["last_expiry_reason"] = last_expiry_reason ? platform::Json(*last_expiry_reason) : platform::Json(nullptr);
  out["identity_paired"] = identity_paired;
  return out;
}

RefreshStatus refresh_status(platform::App& app) {
  const std::int64_t now = unix_now();
  RefreshStatus status;
  // This test and the read below are separate: a row that exists but cannot be read gives
  // had_session true and has_session false.
  status.had_session = has_any_session_row(app);
  status.last_expiry_reason = last_expiry_reason(app);
  status.identity_paired = identity::read_identity(now).state == identity::IdentityState::paired;
  if (const auto session = read_session(app)) {
    status.has_session = true;
    status.has_refresh_token = session->refresh_token.has_value();
    status.access_expires_at = session->expires_at;
    // An expiry of 1000 gives 60 at time 940 and 0 at time 1060.
    status.seconds_until_access_expiry = session->expires_at > now ? session->expires_at - now : 0;
  }
  return status;
}

}  // namespace app::session
