/*
 * Reaches the session row and the last expiry reason from the application handle. The row
 * functions get the store from app_store and run their work inside with_connection; the reading
 * ones turn a failure into none or false, while clear_session and ensure_device_id pass an
 * unreachable store on as an error. The expiry reason is kept in memory under its own mutex, so it
 * outlives the deletion of the row.
 */
#include "app/session/session_access.h"

#include "app/app_state.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "base/time.h"
#include "base/uuid.h"

namespace app::session {

std::int64_t unix_now() { return base::time::now_s(); }

std::expected<std::shared_ptr<store::Store>, store::StoreError> app_store(platform::App& app) {
  auto state = app.state<AppState>();
  // A missing state and a state without a store give the same error, so callers need no null test
  // on the pointer.
  if (!state || !(*state)->store) {
    return std::unexpected(store::StoreError{store::StoreError::Kind::invalid, 0, "no local store"});
  }
  return (*state)->store;
}

std::optional<AppSession> read_session(platform::App& app) {
  auto store = app_store(app);
  if (!store) return std::nullopt;
  auto session = (*store)->with_connection([](store::sqlite::Connection& connection) { return row::get(connection); });
  // A failed read ends here; a missing row is an empty optional inside a successful result, and
  // callers see none in both cases.
  if (!session) return std::nullopt;
  return std::move(*session);
}

std::expected<void, store::StoreError> clear_session(platform::App& app) {
  auto store = app_store(app);
  if (!store) return std::unexpected(std::move(store.error()));
  auto removed = (*store)->with_connection([](store::sqlite::Connection& connection) { return row::remove(connection); });
  // Reported only when the delete succeeded, and after with_connection has returned.
  if (removed) account_changed(app);
  return removed;
}

bool has_any_session_row(platform::App& app) {
  auto store = app_store(app);
  if (!store) return false;
  auto exists = (*store)->with_connection([](store::sqlite::Connection& connection) { return row::exists(connection); });
  return exists.value_or(false);
}

std::expected<std::string, store::StoreError> ensure_device_id(platform::App& app) {
  auto store = app_store(app);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->with_connection(
      [](store::sqlite::Connection& connection) -> std::expected<std::string, store::StoreError> {
        // Looking up and storing share one with_connection call, so two callers cannot store
        // different ids for the same row. A failed lookup counts as no id.
        if (auto stored = row::device_id(connection); stored && *stored && !(*stored)->empty()) return **stored;
        std::string made = base::uuid_v4();
        (void)row::set_device_id(connection, made, unix_now());  // without a row nothing is stored
        return made;
      });
}

void set_last_expiry_reason(platform::App& app, std::string reason) {
  SessionState& state = session_state(app);
  const std::lock_guard lock(state.reason_mutex);
  state.last_expiry_reason = std::move(reason);
}

void clear_last_expiry_reason(platform::App& app) {
  SessionState& state = session_state(app);
  const std::lock_guard lock(state.reason_mutex);
  state.last_expiry_reason.reset();
}

bool last_expiry_reason_set(platform::App& app) { return last_expiry_reason(app).has_value(); }

std::optional<std::string> last_expiry_reason(platform::App& app) {
  SessionState& state = session_state(app);
  // The copy is made under the lock, so a later change of the reason does not touch the caller's
  // string.
  const std::lock_guard lock(state.reason_mutex);
  return state.last_expiry_reason;
}

}  // namespace app::session
