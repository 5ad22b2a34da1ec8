#include "app/sync/sync_decision.h"

namespace app::sync {
namespace {

bool local_changed(const LocalState& local, const store::SyncFile& record) {
  if (local.size != record.size || local.mtime_s != record.mtime) return true;
  // Rows of older versions kept whole seconds only.
  return record.mtime_ns && *record.mtime_ns != local.mtime_ns;
}

bool remote_changed(const RemoteFile& remote, const store::SyncFile& record) {
  if (remote.size != *record.remote_size) return true;
  return record.remote_mtime && *record.remote_mtime != remote.mtime;
}

}  // namespace

Action decide(const std::optional<LocalState>& local, const std::optional<RemoteFile>& remote,
              const std::optional<store::SyncFile>& record, std::int64_t now_s) {
  if (!local && !remote) return Action::none;
  if (!remote) return Action::push;
  if (!local) return Action::pull;
  // Without a transfer to compare with (a new file on both sides, a row of an older
  // version) nothing tells which copy is newer.
  if (!record || !record->last_pushed_at || !record->remote_size) return Action::reconcile;
  const bool here = local_changed(*local, *record);
  const bool there = remote_changed(*remote, *record);
  if (here && there) return Action::reconcile;
  if (there) return Action::pull;
  if (record->pushed_sha256) {
    if (here) return Action::check_then_push;
    if (now_s - *record->last_pushed_at >= kPushSettleSeconds) return Action::confirm;
    return record->remote_mtime ? Action::none : Action::note_remote;
  }
  if (here) return Action::push;
  if (!record->remote_mtime) return Action::note_remote;
  if (record->last_error) return Action::mark_synced;
  return Action::none;
}

}  // namespace app::sync
