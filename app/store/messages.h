// Statements on the local message table. The caller holds the store's lock.
#pragma once

#include <cstdint>
#include <expected>

#include "app/store/sqlite.h"
#include "app/store/store_error.h"

namespace app::store {

// Replies a previous run left unfinished ("sending" or "streaming") become "failed" with
// the error "interrupted"; their content stays. Answers how many rows changed.
std::expected<std::int64_t, StoreError> mark_interrupted(sqlite::Connection& connection);

}  // namespace app::store
