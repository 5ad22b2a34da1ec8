// What a pass does with one file, decided from what each side holds now against what
// both held at the file's last successful transfer. Clocks are never compared across
// the sides, so a skewed clock on either cannot make one copy look newer than the other;
// and a file changed on both sides is never overwritten either way (reconcile).
#pragma once

#include <cstdint>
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
  // The workspace's listing shows a moved file as its transfer left it, which a same-size
  // edit there within the same second would too: its copy is compared with what was moved.
  check_then_push,  // changed here: pushed only when the workspace still holds what was moved
  confirm,          // unchanged here: the workspace's copy is taken as changed unless it matches
};

// A listing shows every change made to a moved file after the second of its transfer; a
// look this long after the transfer, by this machine's clock, is past that second.
inline constexpr std::int64_t kPushSettleSeconds = 2;

// `local` none: the folder lacks the file; `remote` none: the workspace lacks it.
// `now_s`: this machine's time, for whether a pushed copy can be confirmed yet.
Action decide(const std::optional<LocalState>& local, const std::optional<RemoteFile>& remote,
              const std::optional<store::SyncFile>& record, std::int64_t now_s);

}  // namespace app::sync
