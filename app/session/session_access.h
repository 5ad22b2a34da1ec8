// The session row as the rest of the application reaches it through the application
// handle, each step under the store's lock, plus the process-wide last expiry reason.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/app_session.h"
#include "app/store/store.h"
#include "platform/platform.h"

namespace app::session {

// Whole Unix seconds; 0 when the clock reads earlier than the epoch.
std::int64_t unix_now();

// The application's store, or the error of a missing AppState.
std::expected<std::shared_ptr<store::Store>, store::StoreError> app_store(platform::App& app);

// None on any failure (no store, a poisoned lock, a database error).
std::optional<AppSession> read_session(platform::App& app);
std::expected<void, store::StoreError> clear_session(platform::App& app);
// False on any failure.
bool has_any_session_row(platform::App& app);
// The stored device id when one is there (not empty); otherwise a new UUID v4, stored when
// a row exists. Only a store that cannot be reached at all is an error.
std::expected<std::string, store::StoreError> ensure_device_id(platform::App& app);

// The reason a deliberate sign-out records.
inline constexpr std::string_view kLoggedOut = "logged_out";

// "session_expired", "refresh_failed", "bootstrap_rejected" or kLoggedOut.
void set_last_expiry_reason(platform::App& app, std::string reason);
void clear_last_expiry_reason(platform::App& app);
bool last_expiry_reason_set(platform::App& app);
std::optional<std::string> last_expiry_reason(platform::App& app);

}  // namespace app::session
