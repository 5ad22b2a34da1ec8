#include "app/session/call_with_refresh.h"

#include "app/identity/tool_identity.h"
#include "app/log_targets.h"
#include "app/session/blocking_work.h"
#include "app/session/refresh.h"
#include "app/session/session_access.h"
#include "app/session/session_end.h"
#include "base/log.h"

namespace app::session::call_detail {
namespace {

bool is_auth_required(const identity::ChatHttpError& error) {
  return std::holds_alternative<identity::ChatHttpError::AuthRequired>(error.value);
}

// Ending a session stops the bridge daemon and waits for it to settle: never on the
// service exchange's thread.
void end_session_here(platform::App& app, std::string reason) {
  run_blocking_work(app, [&app, reason = std::move(reason)] { end_session(app, reason); });
}

}  // namespace

bool has_session_row(platform::App& app) { return has_any_session_row(app); }

std::optional<AppSession> stored_session(platform::App& app) { return read_session(app); }

identity::ChatHttpError no_session(platform::App& app, bool had_row) {
  const auto state = identity::read_identity(unix_now()).state;
  // A user who never signed in, or who signed out: nothing to tear down, nothing to tell
  // the page (a sign-out is no expiry).
  const auto reason = last_expiry_reason(app);
  const bool signed_out = !reason || *reason == kLoggedOut;
  if (!had_row && signed_out && state != identity::IdentityState::paired) return identity::ChatHttpError::auth_required();
  end_session_here(app, "session_expired");
  return identity::ChatHttpError::auth_required();
}

std::expected<AppSession, identity::ChatHttpError> session_for_retry(platform::App& app,
                                                                    const std::string& rejected_access_token) {
  base::log::info(log_targets::kSession, "401 from upstream; attempting refresh",
                  {{"action", "call_with_refresh"}, {"outcome", "refresh_attempt"}});
  if (auto refreshed = refresh_now(app, rejected_access_token); !refreshed) {
    if (is_auth_required(refreshed.error())) end_session_here(app, "refresh_failed");
    return std::unexpected(std::move(refreshed.error()));
  }
  auto session = read_session(app);
  if (!session) return std::unexpected(identity::ChatHttpError::auth_required());
  return std::move(*session);
}

}  // namespace app::session::call_detail
