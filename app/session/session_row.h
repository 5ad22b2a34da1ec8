// The statements on the single session row (table app_session, id always 1). Each runs
// on a connection the caller holds under the store's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "app/session/app_session.h"
#include "app/store/sqlite.h"

namespace app::session::row {

using store::StoreError;
using store::sqlite::Connection;

// The row as stored (no expiry check, no decoding), or none.
std::expected<std::optional<AppSession>, StoreError> get(Connection& connection);
// Writes the whole row; absent optional values are stored as NULL.
std::expected<void, StoreError> set(Connection& connection, const AppSession& session, std::int64_t updated_at);
std::expected<bool, StoreError> exists(Connection& connection);
std::expected<void, StoreError> remove(Connection& connection);

std::expected<std::optional<std::string>, StoreError> device_id(Connection& connection);
// These change nothing (and succeed) when there is no row.
std::expected<void, StoreError> set_device_id(Connection& connection, std::string_view id, std::int64_t updated_at);
std::expected<void, StoreError> set_refresh_token(Connection& connection, std::string_view token,
                                                  std::int64_t updated_at);

}  // namespace app::session::row
