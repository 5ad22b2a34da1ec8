/*
 * Keeps the session in a single row of app_session, the one with id 1. The functions work on the
 * connection they are given and take no lock, so the caller must hold the store's lock around
 * them. set writes the whole row, creating it when needed, while set_device_id and
 * set_refresh_token go through update_text and change a row that already exists.
 */
#include "app/session/session_row.h"

namespace app::session::row {

// An error means the database failed; an empty optional inside a success means there is no row.
// The column numbers below follow the order of the SELECT list, so the two must change together.
std::expected<std::optional<AppSession>, StoreError> get(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT access_token, expires_at, container_id, refresh_token, device_id FROM app_session WHERE id = 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::optional<AppSession>{};

  auto access_token = statement->column_text(0);
  if (!access_token) return std::unexpected(std::move(access_token.error()));
  auto expires_at = statement->column_int64(1);
  if (!expires_at) return std::unexpected(std::move(expires_at.error()));
  auto container_id = statement->column_text(2);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  // Read as optional, because a session may have no refresh token; the caller can then tell a
  // missing token from an empty one.
  auto refresh_token = statement->column_optional_text(3);
  if (!refresh_token) return std::unexpected(std::move(refresh_token.error()));
  auto device = statement->column_optional_text(4);
  if (!device) return std::unexpected(std::move(device.error()));
  return AppSession{std::move(*access_token), *expires_at, std::move(*container_id), std::move(*refresh_token),
                    std::move(*device)};
}

// With the id fixed at 1, a second insert meets the conflict and updates the same row. Each column
// is replaced, not merged: an absent refresh token or device id overwrites a stored one, so a
// caller that wants to keep the old value must pass it in, as the refresh does with the device id.
std::expected<void, StoreError> set(Connection& connection, const AppSession& session, std::int64_t updated_at) {
  auto statement = connection.prepare(
      "INSERT INTO app_session (id, access_token, expires_at, container_id, refresh_token, device_id, updated_at) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET access_token = excluded.access_token, "
      "expires_at = excluded.expires_at, container_id = excluded.container_id, "
      "refresh_token = excluded.refresh_token, device_id = excluded.device_id, updated_at = excluded.updated_at");
  if (!statement) return std::unexpected(std::move(statement.error()));
  // The arguments fill ?1 to ?6 in this order, from the access token to updated_at.
  if (auto bound = statement->bind_all(std::string_view(session.access_token), session.expires_at,
                                       std::string_view(session.container_id), session.refresh_token,
                                       session.device_id, updated_at);
      !bound) {
    return bound;
  }
  return statement->run();
}

// No column is read, so a row whose values get cannot read still counts as existing.
std::expected<bool, StoreError> exists(Connection& connection) {
  auto statement = connection.prepare("SELECT 1 FROM app_session WHERE id = 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->step();
}

// With no row to delete this changes nothing and still succeeds.
std::expected<void, StoreError> remove(Connection& connection) {
  auto statement = connection.prepare("DELETE FROM app_session WHERE id = 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

// Empty both when there is no row and when the row holds no id; ensure_device_id makes a new id in
// either case.
std::expected<std::optional<std::string>, StoreError> device_id(Connection& connection) {
  auto statement = connection.prepare("SELECT device_id FROM app_session WHERE id = 1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::optional<std::string>{};
  return statement->column_optional_text(0);
}

namespace {

// The statement passed in must use ?1 for the value and ?2 for the time. An UPDATE that matches no
// row is no error, so without a session the value is dropped and the call succeeds.
std::expected<void, StoreError> update_text(Connection& connection, std::string_view sql, std::string_view value,
                                            std::int64_t updated_at) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(value, updated_at); !bound) return bound;
  return statement->run();
}

}  // namespace

std::expected<void, StoreError> set_device_id(Connection& connection, std::string_view id, std::int64_t updated_at) {
  return update_text(connection, "UPDATE app_session SET device_id = ?1, updated_at = ?2 WHERE id = 1", id,
                     updated_at);
}

// The access token and its expiry stay as they are, so a refresh token can be added to a stored
// session without rewriting it.
std::expected<void, StoreError> set_refresh_token(Connection& connection, std::string_view token,
                                                  std::int64_t updated_at) {
  return update_text(connection, "UPDATE app_session SET refresh_token = ?1, updated_at = ?2 WHERE id = 1", token,
                     updated_at);
}

}  // namespace app::session::row
