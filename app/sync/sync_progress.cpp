/*
 * Builds a folder's progress record from the caller's phase and texts plus counts read from the
 * store at that moment.
 */
#include "app/sync/sync_progress.h"

#include "app/store/sync_tables.h"

namespace app::sync {

SyncProgress progress_of(store::Store& store, std::string folder_id, Phase phase, std::optional<std::string> current,
                         std::optional<std::string> error) {
  SyncProgress progress{.folder_id = std::move(folder_id), .phase = phase, .current = std::move(current),
                        .error = std::move(error)};
  // The id was moved into the record above, so the query must read it from there; a failed read
  // leaves the counts at 0.
  auto counts = store.with_connection(
      [&](store::sqlite::Connection& connection) { return store::sync_folder_counts(connection, progress.folder_id); });
  if (counts) {
    progress.pushed = counts->transferred;
    progress.total = counts->files;
    progress.errored = counts->failed;
  }
  return progress;
}

}  // namespace app::sync
