// What a pass does with one file, decided from what each side holds now against what
// both held at the file's last successful transfer. Clocks are never compared across
// the sides, so a skewed clock on either cannot make one copy look newer than the other;
// and a file changed on both sides is never overwritten either way (reconcile).
#pragma once

#include <optional>

#include "app/store/sync_tables.h"
#include "app/sync/folder_access.h"
#include "app/sync/remote_listing.h"

namespace app::sync {

enum class Action {
  none,
  push,         // only the local copy changed, or the workspace lacks the file
  pull,         // only the workspace's copy changed, or the folder lacks the file
  reconcile,    // both changed, or nothing tells: compare them, keep both when they differ
  note_remote,  // unchanged; the workspace's time of a pushed file is now known
  mark_synced,  // unchanged on both sides, but the record still holds an old error
};

// `local` none: the folder lacks the file; `remote` none: the workspace lacks it.
Action decide(const std::optional<LocalState>& local, const std::optional<RemoteFile>& remote,
              const std::optional<store::SyncFile>& record);

}  // namespace app::sync
