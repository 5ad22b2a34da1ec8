/*
 * Takes the user id from the stored session's token and picks the folders that belong to it,
 * claiming those without an owner.
 */
#include "app/sync/signed_in_user.h"

#include "app/session/session_row.h"
#include "app/session/token_claims.h"

namespace app::sync {

std::optional<std::string> signed_in_user(store::sqlite::Connection& connection) {
  auto session = session::row::get(connection);
  // A failed read and a missing row both give no user.
  if (!session || !*session) return std::nullopt;
  return session::claims::jwt_user_id_unverified((*session)->access_token);
}

std::expected<std::vector<store::SyncFolder>, store::StoreError> folders_of(store::sqlite::Connection& connection,
                                                                           const std::string& user) {
  auto all = store::list_sync_folders(connection);
  if (!all) return all;
  std::vector<store::SyncFolder> mine;
  for (auto& folder : *all) {
    // When the claim fails the owner stays empty, so the next test leaves the folder out.
    if (!folder.owner && store::claim_sync_folder(connection, folder.id, user)) folder.owner = user;
    if (folder.owner == user) mine.push_back(std::move(folder));
  }
  return mine;
}

}  // namespace app::sync
