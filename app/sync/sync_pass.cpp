#include "app/sync/sync_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "app/store/sync_tables.h"
#include "app/sync/conflict_name.h"
#include "app/sync/folder_access.h"
#include "app/sync/listing_in_hand.h"
#include "app/sync/local_walk.h"
#include "app/sync/push_plan.h"
#include "app/sync/push_snapshot.h"
#include "app/sync/remote_listing.h"
#include "app/sync/sync_decision.h"
#include "app/sync/workspace_path.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::sync {
namespace {
constexpr int kConflictNameAttempts = 100;

using store::sqlite::Connection;

std::string tool_text(const std::filesystem::path& path) { return base::utf8::decode_lossy(path.string()); }

// A download waits in a folder of its own beside the file it is for, which only this
// user can enter, so no one else reads it whatever mode the tool gave it; it leaves with
// the mode it should have. The folder goes on the way out, with a download not moved
// into place (a moved one is no longer there). Its name marks it for the sweep at the
// next task start and keeps every pass from pushing what is in it.
struct Staged {
  explicit Staged(const OpenedFolder& folder)
      : beside(folder), dir_name(fmt::format("{}{}", kSyncPullPrefix, base::uuid_v4().substr(0, 13))) {}
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() {
    if (dir) remove_private_folder(beside.fd.get(), dir_name);
  }
  FileAt file() const { return {*dir, "pulled"}; }

  const OpenedFolder& beside;
  std::string dir_name;
  std::optional<OpenedFolder> dir;
};

std::vector<std::string> names_of(const std::string& rel) {
  auto path = classify_workspace_path(rel);
  if (auto* plain = std::get_if<PlainPath>(&path)) return std::move(plain->names);
  return {};
}

// Whether the second of a workspace copy's listed time may still have been running when
// it was downloaded.
enum class SecondOfCopy {
  maybe_current,
  over,  // its transfer was kPushSettleSeconds ago and the listing shows it unchanged since
};

// The workspace's times are whole seconds: a same-size rewrite there in the second a
// copy was downloaded in looks as the listing found it. Unless that second is known to be
// over, what came down is remembered by its digest, as a push's bytes are, until a later
// look finds the workspace's copy holds it.
std::optional<std::string> to_confirm(const std::string& digest, SecondOfCopy second) {
  if (second == SecondOfCopy::over) return std::nullopt;
  return digest;
}

// What became of a push.
enum class Pushed {
  sent,
  failed,         // the reason is recorded
  passed_over,    // gone, or being written this moment: nothing to record
  changed_there,  // the workspace no longer holds what the decision found there
};

// A conflict copy of `name` in `folder` that holds the same bytes as `file`, the first
// by name. A folder or a copy that cannot be read counts as no match: the version is
// then kept anew, as a second copy is better than none.
std::optional<std::string> conflict_copy_holding(const FileAt& file, const OpenedFolder& folder,
                                                 const std::string& name) {
  auto names = names_in(folder);
  if (!names) return std::nullopt;
  std::ranges::sort(*names);
  for (const auto& candidate : *names) {
    if (!is_conflict_copy_name(candidate, name)) continue;
    if (auto same = same_content(file, {folder, candidate}); same && *same) return candidate;
  }
  return std::nullopt;
}

// One pass over one folder: the steps both passes share.
class Pass {
 public:
  Pass(PassContext& context, std::filesystem::path tool) : context_(context), tool_(std::move(tool)) {}

  bool stopped() const { return context_.tool.stopped(); }

  void emit(Phase phase, std::optional<std::string> current = std::nullopt,
            std::optional<std::string> error = std::nullopt) {
    if (!stopped()) context_.emit(phase, std::move(current), std::move(error));
  }

  void emit_end() {
    if (context_.standing_problem) return emit(Phase::error, std::nullopt, context_.standing_problem);
    emit(Phase::idle);
  }

  // The pass's first listing; the error text when the workspace could not be listed.
  std::expected<void, std::string> list() {
    auto listed = fetch_remote();
    if (!listed) return std::unexpected(listed.error());
    listing_.emplace(std::move(*listed), ListingInHand::Clock::now());
    return {};
  }
  ListingInHand& listing() { return *listing_; }

  // The listing in hand, renewed first when it has aged.
  std::expected<void, std::string> freshen() {
    if (!listing_->aged(ListingInHand::Clock::now())) return {};
    auto listed = fetch_remote();
    if (!listed) return std::unexpected(listed.error());
    listing_->renew(std::move(*listed), ListingInHand::Clock::now());
    return {};
  }

  std::optional<store::SyncFile> lookup(const std::string& rel) {
    auto found = context_.store.with_connection(
        [&](Connection& connection) { return store::get_sync_file(connection, context_.folder_id, rel); });
    return found ? *found : std::nullopt;
  }

  // A store write that an abandoned pass no longer makes; a failure is passed over.
  template <class Write>
  void write(Write&& statement) {
    if (stopped()) return;
    (void)context_.store.with_connection([&](Connection& connection) { return statement(connection); });
  }

  void record_failure(const std::string& rel, std::int64_t size, std::int64_t mtime, const std::string& error) {
    write([&](Connection& c) { return store::record_sync_failure(c, context_.folder_id, rel, size, mtime, error); });
  }

  void record_synced(const std::string& rel, const store::SyncedState& state,
                     const std::optional<std::string>& conflict = std::nullopt,
                     const std::optional<std::string>& error = std::nullopt) {
    write([&](Connection& c) {
      return store::record_synced_state(c, context_.folder_id, rel, state, base::time::now_s(), conflict, error);
    });
  }

  void refuse_too_large(const std::string& rel, const LocalState& state) {
    record_failure(rel, state.size, state.mtime_s,
                   fmt::format("file is {} bytes; exceeds the {}-byte limit", state.size, kPushLimit));
    base::log::warn(log_targets::kSync, "", {{"action", "sync_push"}, {"outcome", "too_large"}, {"rel", rel}});
  }

  // The workspace's time of a file pushed before, now that a listing shows it.
  void note_remote(const std::string& rel, std::int64_t mtime) {
    write([&](Connection& c) { return store::record_remote_mtime(c, context_.folder_id, rel, mtime); });
  }

  // Sends a copy of the local file `name` up as `rel`, as long as the workspace still
  // holds `expected` there (none: nothing) when it goes. What was sent is remembered by
  // its digest until the workspace's copy is seen to hold it.
  Pushed push(const std::string& rel, const OpenedFolder& folder, const std::string& name,
              const std::optional<RemoteFile>& expected, const std::optional<std::string>& conflict = std::nullopt) {
    auto snapshot = take_push_snapshot({folder, name}, context_.staging, kPushLimit);
    if (!snapshot) {
      const auto& missed = snapshot.error();
      switch (missed.kind) {
        case SnapshotMiss::Kind::gone:
          return Pushed::passed_over;
        case SnapshotMiss::Kind::changing:
          base::log::info(log_targets::kSync, "a file being written is sent once it holds still",
                          {{"action", "sync_push"}, {"outcome", "changing"}, {"rel", rel}});
          return Pushed::passed_over;
        case SnapshotMiss::Kind::too_large:
          refuse_too_large(rel, missed.state);
          return Pushed::failed;
        case SnapshotMiss::Kind::failed:
          record_failure(rel, missed.state.size, missed.state.mtime_s, missed.reason);
          return Pushed::failed;
      }
    }
    const LocalState& state = snapshot->state();
    // Looked at after the copy, as close to the send as can be: an edit made there since
    // the decision must not be sent over.
    if (auto fresh = freshen(); !fresh) {
      record_failure(rel, state.size, state.mtime_s, fresh.error());
      return Pushed::failed;
    }
    if (listing_->entry(rel) != expected) return Pushed::changed_there;
    emit(Phase::pushing, rel);
    auto pushed = transfer({"push", tool_text(snapshot->path()), "--as", rel});
    if (!pushed) {
      record_failure(rel, state.size, state.mtime_s, pushed.error().message());
      return Pushed::failed;
    }
    record_synced(rel,
                  {state.size, state.mtime_s, state.mtime_ns, state.size, std::nullopt, snapshot->sha256(),
                   snapshot->sha256()},
                  conflict);
    base::log::debug(log_targets::kSync, "",
                     {{"action", "sync_push"}, {"outcome", "sent"}, {"rel", rel}, {"sha256", snapshot->sha256()}});
    pushed_.push_back({rel, state.size});
    return Pushed::sent;
  }

  // The workspace's times of the files this pass pushed, from a listing taken now: any
  // later change there is then seen as one.
  void learn_pushed_times() {
    if (pushed_.empty() || stopped()) return;
    if (!freshen()) return;  // learnt from a later listing
    for (const auto& [rel, size] : pushed_) {
      const auto found = listing_->entry(rel);
      // Another size already is a change since the push, and is seen as one.
      if (!found || found->size != size) continue;
      note_remote(rel, found->mtime);
    }
    pushed_.clear();
  }

  // An error stays only while its file is there to try again: on neither side, in the
  // listing in hand or in the folder, its record keeps what was last synced and loses
  // the error (or the note of a conflict).
  void clear_errors_of_vanished(const FolderAccess& access) {
    if (stopped()) return;
    auto errored = context_.store.with_connection(
        [&](Connection& c) { return store::sync_folder_errors(c, context_.folder_id); });
    if (!errored) return;
    for (const auto& [rel, error] : *errored) {
      // Names that cannot be synced are listed while they are there (note_refused).
      const auto names = names_of(rel);
      if (names.empty() || listing_->entry(rel)) continue;
      auto folder = access.parent_of(names, false);
      if (!folder) continue;  // a link or a file in the way: left as it is
      if (*folder) {
        auto entry = entry_at(**folder, names.back());
        if (!entry || entry->kind == Entry::Kind::file) continue;
      }
      write([&](Connection& c) { return store::clear_sync_error(c, context_.folder_id, rel); });
    }
  }

  // Downloads the workspace's copy of `remote` into `staged`; the error text.
  std::expected<void, std::string> download(const RemoteFile& remote, Staged& staged) {
    auto made = make_private_folder(staged.beside, staged.dir_name);
    if (!made) return std::unexpected(made.error());
    staged.dir = std::move(*made);
    emit(Phase::pulling, remote.path);
    auto pulled = transfer({"pull", remote.path, "--out", tool_text(staged.dir->path / staged.file().name)});
    if (!pulled) return std::unexpected(pulled.error().message());
    auto landed = entry_at(*staged.dir, staged.file().name);
    if (!landed || landed->kind != Entry::Kind::file) return std::unexpected(std::string("the pulled file did not arrive"));
    if (stopped()) return std::unexpected(std::string("stopped"));
    return {};
  }

  // The workspace's copy in place of a local file that is still as it was (`expected`),
  // or where there was none. A local change made meanwhile wins: the download is dropped
  // and the next pass sees both changes. A file replaced keeps its mode; a new one gets
  // the umask's.
  void place(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
             const std::optional<LocalState>& expected, const Staged& staged, SecondOfCopy second) {
    // The copy is read through first, so that only a look and a rename lie between the
    // last sight of the local file and its replacement, not the time a large file takes.
    auto digest = digest_of(staged.file());
    auto now_there = entry_at(folder, name);
    const bool unchanged = now_there && (expected ? now_there->kind == Entry::Kind::file && now_there->state == *expected
                                                  : now_there->kind == Entry::Kind::missing);
    if (!unchanged) return;
    if (!digest) return record_failure(remote.path, remote.size, remote.mtime, digest.error());
    if (auto moded = set_mode(staged.file(), expected ? now_there->mode : new_file_mode()); !moded) {
      return record_failure(remote.path, remote.size, remote.mtime, moded.error());
    }
    if (auto moved = move_file(staged.file(), {folder, name}, /*replace=*/expected.has_value()); !moved) {
      if (moved.error() != EEXIST) record_failure(remote.path, remote.size, remote.mtime, std::strerror(moved.error()));
      return;
    }
    auto placed = entry_at(folder, name);
    const LocalState state = placed && placed->kind == Entry::Kind::file ? placed->state : LocalState{remote.size, remote.mtime, 0};
    record_synced(remote.path, {state.size, state.mtime_s, state.mtime_ns, remote.size, remote.mtime,
                                to_confirm(*digest, second), *digest});
    base::log::debug(log_targets::kSync, "", {{"action", "sync_pull"}, {"outcome", "placed"}, {"rel", remote.path}});
  }

  void pull(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
            const std::optional<LocalState>& expected) {
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, remote.size, remote.mtime, downloaded.error());
      return;
    }
    place(remote, folder, name, expected, staged, SecondOfCopy::maybe_current);
  }

  // Both sides hold the file and nothing tells that only one changed: the copies are
  // compared; when they differ the workspace's is kept beside the local one, which then
  // goes up under the file's name, so neither is lost. `last_synced`: the digest of what
  // both sides last held, when known.
  void reconcile(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name, const LocalState& local,
                 const std::optional<std::string>& last_synced) {
    if (local.size > kPushLimit) return refuse_too_large(remote.path, local);  // both copies stay as they are
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, local.size, local.mtime_s, downloaded.error());
      return;
    }
    keep_both(remote, folder, name, local, staged, SecondOfCopy::maybe_current, last_synced);
  }

  // A moved file whose listing shows it as its transfer left it: its copy is compared
  // with what was moved. The same bytes: nothing changed there, and a local change goes
  // up (or the copy is confirmed). Other bytes: it was changed there after all, within
  // the second of the transfer, and is pulled, or kept beside a local change.
  void verify(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name, const LocalState& local,
              const store::SyncFile& record, bool changed_here) {
    if (changed_here && local.size > kPushLimit) return refuse_too_large(remote.path, local);  // the workspace's copy stays
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, local.size, local.mtime_s, downloaded.error());
      return;
    }
    auto digest = digest_of(staged.file());
    if (!digest) return record_failure(remote.path, local.size, local.mtime_s, digest.error());
    if (*digest == record.pushed_sha256) {
      if (changed_here) {
        (void)push(remote.path, folder, name, remote);  // changed there meanwhile: seen by the next pass
      } else {
        write([&](Connection& c) { return store::record_push_confirmed(c, context_.folder_id, remote.path, remote.mtime); });
      }
      return;
    }
    base::log::info(log_targets::kSync, "the workspace's copy changed in the second of its push",
                    {{"action", "sync_verify"}, {"outcome", "changed_there"}, {"rel", remote.path}});
    if (changed_here) return keep_both(remote, folder, name, local, staged, SecondOfCopy::over, record.synced_sha256);
    place(remote, folder, name, local, staged, SecondOfCopy::over);
  }

  // The workspace's copy, downloaded, against a local file changed since the last sync.
  // A side that holds the very bytes both last held (`last_synced`) was only rewritten,
  // its time changed: the other side's copy is taken as the one change.
  void keep_both(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name, const LocalState& local,
                 const Staged& staged, SecondOfCopy second, const std::optional<std::string>& last_synced) {
    auto now_there = entry_at(folder, name);
    // Changed again meanwhile: the next pass looks afresh.
    if (!now_there || now_there->kind != Entry::Kind::file || now_there->state != local) return;
    auto same = same_content(staged.file(), {folder, name});
    if (!same) return record_failure(remote.path, local.size, local.mtime_s, same.error());
    auto digest = digest_of(staged.file());
    if (!digest) return record_failure(remote.path, local.size, local.mtime_s, digest.error());
    if (*same) {
      return record_synced(remote.path, {local.size, local.mtime_s, local.mtime_ns, remote.size, remote.mtime,
                                         to_confirm(*digest, second), *digest});
    }
    if (last_synced && *digest == *last_synced) {
      base::log::info(log_targets::kSync, "the workspace's copy holds what was last synced: the local change goes up",
                      {{"action", "sync_conflict"}, {"outcome", "rewritten_there"}, {"rel", remote.path}});
      (void)push(remote.path, folder, name, remote);  // a failure or a change there is seen by the next pass
      return;
    }
    if (last_synced && digest_of({folder, name}) == *last_synced) {
      base::log::info(log_targets::kSync, "the local copy holds what was last synced: the workspace's change comes down",
                      {{"action", "sync_conflict"}, {"outcome", "rewritten_here"}, {"rel", remote.path}});
      return place(remote, folder, name, local, staged, second);
    }
    // A version already kept beside the file is kept once: a pass that ended before its
    // record was written, or that recorded the workspace as a listing older than what it
    // downloaded, comes to the same version again.
    const auto earlier = conflict_copy_holding(staged.file(), folder, name);
    // The copy is as private as the file it is a version of.
    auto kept = earlier ? std::expected<std::string, std::string>(*earlier)
                        : keep_as_conflict_copy(staged, folder, name, now_there->mode);
    if (!kept) return record_failure(remote.path, local.size, local.mtime_s, kept.error());
    const std::string note = fmt::format(
        "changed here and in the workspace since the last sync; the workspace's copy is kept as {}", *kept);
    base::log::info(log_targets::kSync,
                    earlier ? "the workspace's copy of a file changed on both sides was kept before"
                            : "kept both copies of a file changed on both sides",
                    {{"action", "sync_conflict"},
                     {"outcome", earlier ? "kept_before" : "both_kept"},
                     {"rel", remote.path},
                     {"copy", *kept}});
    const auto pushed = push(remote.path, folder, name, remote, note);
    if (pushed == Pushed::sent) return;
    // The workspace's copy is safe beside the file: from now on only the local side
    // counts as changed, so the push is retried and no second copy is made. (A workspace
    // changed again since still counts as changed, and that version is kept too.)
    std::optional<std::string> error;
    if (pushed == Pushed::failed) {
      auto failed = lookup(remote.path);
      error = failed && failed->last_error ? failed->last_error : std::optional<std::string>("push failed");
    }
    record_synced(remote.path, {-1, 0, 0, remote.size, remote.mtime}, note, error);
  }

  std::expected<std::string, std::string> keep_as_conflict_copy(const Staged& staged, const OpenedFolder& folder,
                                                                const std::string& name, mode_t mode) {
    if (auto moded = set_mode(staged.file(), mode); !moded) return std::unexpected(moded.error());
    const auto now = std::chrono::system_clock::now();
    for (int attempt = 1; attempt <= kConflictNameAttempts; ++attempt) {
      const std::string copy = conflict_copy_name(name, now, attempt);
      auto moved = move_file(staged.file(), {folder, copy}, /*replace=*/false);
      if (moved) return copy;
      if (moved.error() != EEXIST) return std::unexpected(std::string(std::strerror(moved.error())));
    }
    return std::unexpected(std::string("no free name for the workspace's copy"));
  }

  // Names that cannot be synced are listed among the folder's failed files, each with its
  // reason, for as long as they are there.
  void note_refused(const std::vector<RefusedName>& refused) {
    std::unordered_set<std::string_view> current;
    for (const auto& name : refused) {
      current.insert(name.rel_path);
      record_failure(name.rel_path, name.state.size, name.state.mtime_s, name.reason);
    }
    write([&](Connection& c) -> std::expected<void, store::StoreError> {
      auto recorded = store::refused_sync_paths(c, context_.folder_id);
      if (!recorded) return std::unexpected(std::move(recorded.error()));
      for (const auto& rel : *recorded) {
        if (!current.contains(rel)) (void)store::delete_sync_file(c, context_.folder_id, rel);
      }
      return {};
    });
  }

 private:
  struct PushedFile {
    std::string rel;
    std::int64_t size;
  };

  // A tool run that moves a file: the workspace may change while it runs.
  std::expected<std::string, tool::CliError> transfer(const std::vector<std::string>& args) {
    listing_->transferred();
    return context_.tool.run(tool_, args);
  }

  std::expected<std::vector<RemoteFile>, std::string> fetch_remote() {
    auto listed = context_.tool.run(tool_, {"ls-remote", "--json"});
    if (!listed) {
      const auto text = listed.error().message();
      base::log::warn(log_targets::kSync, "", {{"action", "sync_listing"}, {"outcome", "ls_error"}, {"error", text}});
      return std::unexpected("the workspace could not be listed: " + text);
    }
    auto files = read_listing(*listed);
    if (!files) {
      base::log::warn(log_targets::kSync, "", {{"action", "sync_listing"}, {"outcome", "parse_error"}, {"error", files.error()}});
      return std::unexpected("the workspace listing could not be read: " + files.error());
    }
    return files;
  }

  PassContext& context_;
  std::filesystem::path tool_;
  std::optional<ListingInHand> listing_;  // from list() on
  std::vector<PushedFile> pushed_;  // by this pass, their workspace times not yet learnt
};

void sweep_leftovers(const LocalWalk& walk) {
  for (const auto& leftover : walk.leftovers) {
    struct stat info {};
    if (::lstat(leftover.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      (void)::unlink(leftover.c_str());
    } else if (S_ISDIR(info.st_mode)) {
      const base::UniqueFd parent(::open(leftover.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent) remove_private_folder(parent.get(), leftover.filename().string());
    }
  }
}


// What the push pass does with a walked file, decided from the workspace's entry
// `there`. A push that finds the workspace changed since is decided once more, on what
// it holds now (`again`).
void act(Pass& pass, const FolderAccess& access, Action action, const LocalFile& file,
         const std::optional<RemoteFile>& there, const std::optional<store::SyncFile>& record, std::int64_t now,
         bool again) {
  switch (action) {
    case Action::push:
    case Action::reconcile:
    case Action::check_then_push:
      break;
    case Action::note_remote:
      return pass.note_remote(file.rel_path, there->mtime);
    case Action::mark_synced:
      return pass.record_synced(file.rel_path, {file.state.size, file.state.mtime_s, file.state.mtime_ns, there->size,
                                                there->mtime, std::nullopt, record->synced_sha256});
    case Action::pull:
    case Action::confirm:  // the pull pass's
    case Action::none:
      return;
  }
  // The folder holding the file, opened without following links: one swapped for a link
  // since the walk is refused.
  const auto names = names_of(file.rel_path);
  auto opened = names.empty() ? std::unexpected(std::string("not a path the workspace can hold"))
                              : access.parent_of(names, false);
  if (!opened) return pass.record_failure(file.rel_path, file.state.size, file.state.mtime_s, opened.error());
  if (!*opened) return;  // gone with its folder
  const OpenedFolder& folder = **opened;
  const std::string& name = names.back();
  switch (action) {
    case Action::push: {
      if (pass.push(file.rel_path, folder, name, there) != Pushed::changed_there || again) return;
      const auto fresh = pass.listing().entry(file.rel_path);
      auto local = entry_at(folder, name);
      if (!local || local->kind != Entry::Kind::file) return;
      const LocalFile now_here{file.rel_path, local->state};
      return act(pass, access, decide(now_here.state, fresh, record, now), now_here, fresh, record, now, true);
    }
    case Action::reconcile:
      return pass.reconcile(*there, folder, name, file.state, record ? record->synced_sha256 : std::nullopt);
    case Action::check_then_push:
      return pass.verify(*there, folder, name, file.state, *record, /*changed_here=*/true);
    default:
      return;
  }
}

}  // namespace

std::vector<std::filesystem::path> run_pass(PassContext& context, bool sweep) {
  const auto tool = context.resolve_tool();
  if (!tool) {
    base::log::warn(log_targets::kSync, "", {{"action", "sync_pass"}, {"outcome", "no_cli"}});
    return {};
  }
  Pass pass(context, *tool);
  pass.emit(Phase::scanning);
  LocalWalk walk = walk_folder(context.root);
  if (sweep) {
    sweep_leftovers(walk);
    sweep_push_snapshots(context.staging);
  }
  pass.note_refused(walk.refused);
  auto access = FolderAccess::open(context.root);
  if (!access) {
    pass.emit(Phase::error, std::nullopt, access.error());
    return std::move(walk.folders);
  }
  // Without the workspace's side, a push could overwrite a change made there: nothing
  // goes up until a listing succeeds.
  if (auto listed = pass.list(); !listed) {
    pass.emit(Phase::error, std::nullopt, listed.error());
    return std::move(walk.folders);
  }
  PushPlan plan(walk.files, pass.listing().first());
  const auto now = base::time::now_s();
  plan.read_records(context.store, context.folder_id, context.tool, now);

  for (std::size_t at = 0; at < walk.files.size(); ++at) {
    if (pass.stopped()) return {};
    if (plan.settled(at)) continue;
    const auto& file = walk.files[at];
    const auto record = plan.take_record(at);
    auto there = pass.listing().renewed() ? pass.listing().entry(file.rel_path) : plan.remote(at);
    auto action = decide(file.state, there, record, now);
    if (action == Action::push || action == Action::reconcile || action == Action::check_then_push) {
      // Decided on what the workspace held when it was listed, perhaps long ago in a long
      // pass: decided again on what it holds now.
      if (auto fresh = pass.freshen(); !fresh) {
        pass.emit(Phase::error, std::nullopt, fresh.error());
        return std::move(walk.folders);
      }
      there = pass.listing().entry(file.rel_path);
      action = decide(file.state, there, record, now);
    }
    act(pass, *access, action, file, there, record, now, /*again=*/false);
  }
  pass.learn_pushed_times();
  pass.clear_errors_of_vanished(*access);
  pass.emit_end();
  return std::move(walk.folders);
}

void run_downlink(PassContext& context) {
  const auto tool = context.resolve_tool();
  if (!tool) return;
  Pass pass(context, *tool);
  if (auto listed = pass.list(); !listed) return pass.emit(Phase::error, std::nullopt, listed.error());
  auto access = FolderAccess::open(context.root);
  if (!access) return pass.emit(Phase::error, std::nullopt, access.error());

  for (const auto& remote : pass.listing().first()) {
    if (pass.stopped()) return;
    const auto names = names_of(remote.path);
    auto folder = access->parent_of(names, false);
    if (!folder) {
      pass.record_failure(remote.path, remote.size, remote.mtime, "not pulled: " + folder.error());
      continue;
    }
    std::optional<LocalState> local;
    if (*folder) {
      auto entry = entry_at(**folder, names.back());
      if (!entry) {
        pass.record_failure(remote.path, remote.size, remote.mtime, "not pulled: " + entry.error());
        continue;
      }
      if (entry->kind == Entry::Kind::other) {
        pass.record_failure(remote.path, remote.size, remote.mtime,
                            "not pulled: something other than a file is at this path (a folder or a link)");
        continue;
      }
      if (entry->kind == Entry::Kind::file) local = entry->state;
    }
    const auto record = pass.lookup(remote.path);
    switch (decide(local, remote, record, base::time::now_s())) {
      case Action::pull: {
        auto target = *folder ? std::move(folder) : access->parent_of(names, true);
        if (!target || !*target) {
          pass.record_failure(remote.path, remote.size, remote.mtime,
                              "not pulled: " + (target ? std::string("its folder could not be made") : target.error()));
          break;
        }
        pass.pull(remote, **target, names.back(), local);
        break;
      }
      case Action::reconcile:
        pass.reconcile(remote, **folder, names.back(), *local, record ? record->synced_sha256 : std::nullopt);
        break;
      case Action::confirm:
        pass.verify(remote, **folder, names.back(), *local, *record, /*changed_here=*/false);
        break;
      case Action::note_remote:
        pass.note_remote(remote.path, remote.mtime);
        break;
      case Action::mark_synced:
        pass.record_synced(remote.path, {local->size, local->mtime_s, local->mtime_ns, remote.size, remote.mtime,
                                         std::nullopt, record->synced_sha256});
        break;
      case Action::push:
      case Action::check_then_push:  // the push pass's
      case Action::none:
        break;
    }
  }
  pass.clear_errors_of_vanished(*access);
  pass.emit_end();
}

}  // namespace app::sync
