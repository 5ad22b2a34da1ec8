// The schema's history: an ordered table of migrations and the step that brings a
// database up to date. Each migration runs in one transaction together with its record
// in schema_migrations, so a failure leaves the file at the version before it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "app/store/sqlite.h"
#include "app/store/store_error.h"

namespace app::store {

struct Migration {
  std::int64_t version;
  std::string_view name;
  std::string_view sql;  // a batch of the program's own statements
};

// Versions 1 to 8, in order.
std::span<const Migration> known_migrations();

// Runs every migration of `migrations` whose version is above the highest recorded one.
// A file recorded at a version above the last of `migrations` was written by a newer
// program: it is refused (newer_schema) and left as it is.
std::expected<void, StoreError> apply(sqlite::Connection& connection,
                                      std::span<const Migration> migrations = known_migrations());

}  // namespace app::store
