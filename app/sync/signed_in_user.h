// Whose folders sync: the user the stored session names. A folder is bound to the user
// who added it, so another account on this machine never syncs it into its workspace.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/sync_tables.h"

namespace app::sync {

// The user claim of the session row's access token; none without a row or a claim.
// The caller holds the store's lock.
std::optional<std::string> signed_in_user(store::sqlite::Connection& connection);

// The folders of `user`, oldest first. A folder of an older version, which names no user,
// becomes `user`'s on the way: it was added on this machine before folders were bound.
std::expected<std::vector<store::SyncFolder>, store::StoreError> folders_of(store::sqlite::Connection& connection,
                                                                           const std::string& user);

}  // namespace app::sync
