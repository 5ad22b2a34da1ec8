#include "app/sync/sync_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "app/sync/local_walk.h"
#include "app/sync/push_plan.h"
#include "app/sync/remote_listing.h"
#include "app/sync/sync_decision.h"
#include "app/sync/workspace_path.h"
#include "base/log.h"
#include "base/sha256.h"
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

  // Sends the local file up; true when it landed. What was sent is remembered by its
  // digest until the workspace's copy is seen to hold it.
  bool push(const std::string& rel, const std::filesystem::path& absolute, const LocalState& local,
            const std::optional<std::string>& conflict = std::nullopt) {
    if (local.size > kPushLimit) {
      record_failure(rel, local.size, local.mtime_s,
                     fmt::format("file is {} bytes; exceeds the {}-byte limit", local.size, kPushLimit));
      base::log::warn(log_targets::kSync, "", {{"action", "sync_push"}, {"outcome", "too_large"}, {"rel", rel}});
      return false;
    }
    const auto gone = [&] {
      struct stat info {};
      return ::lstat(absolute.c_str(), &info) != 0 && errno == ENOENT;
    };
    auto digest = base::sha256::hex_of_file(absolute);
    if (!digest) {
      // Gone since the walk: nothing to record about a file that no longer exists.
      if (!gone()) record_failure(rel, local.size, local.mtime_s, digest.error());
      return false;
    }
    emit(Phase::pushing, rel);
    auto pushed = context_.tool.run(tool_, {"push", tool_text(absolute), "--as", rel});
    if (!pushed) {
      if (!gone()) record_failure(rel, local.size, local.mtime_s, pushed.error().message());
      return false;
    }
    record_synced(rel, {local.size, local.mtime_s, local.mtime_ns, local.size, std::nullopt, *digest}, conflict);
    pushed_.push_back({rel, local.size});
    return true;
  }

  // The workspace's times of the files this pass pushed, from a listing taken now: any
  // later change there is then seen as one.
  void learn_pushed_times() {
    if (pushed_.empty() || stopped()) return;
    auto listing = fetch_remote();
    if (!listing) return;  // learnt from a later listing
    std::unordered_map<std::string_view, const RemoteFile*> listed;
    for (const auto& file : *listing) listed.emplace(file.path, &file);
    for (const auto& [rel, size] : pushed_) {
      const auto found = listed.find(rel);
      // Another size already is a change since the push, and is seen as one.
      if (found == listed.end() || found->second->size != size) continue;
      write([&](Connection& c) { return store::record_remote_mtime(c, context_.folder_id, rel, found->second->mtime); });
    }
    pushed_.clear();
  }

  // Downloads the workspace's copy of `remote` into `staged`; the error text.
  std::expected<void, std::string> download(const RemoteFile& remote, Staged& staged) {
    auto made = make_private_folder(staged.beside, staged.dir_name);
    if (!made) return std::unexpected(made.error());
    staged.dir = std::move(*made);
    emit(Phase::pulling, remote.path);
    auto pulled = context_.tool.run(tool_, {"pull", remote.path, "--out", tool_text(staged.dir->path / staged.file().name)});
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
             const std::optional<LocalState>& expected, const Staged& staged) {
    auto now_there = entry_at(folder, name);
    const bool unchanged = now_there && (expected ? now_there->kind == Entry::Kind::file && now_there->state == *expected
                                                  : now_there->kind == Entry::Kind::missing);
    if (!unchanged) return;
    if (auto moded = set_mode(staged.file(), expected ? now_there->mode : new_file_mode()); !moded) {
      return record_failure(remote.path, remote.size, remote.mtime, moded.error());
    }
    if (auto moved = move_file(staged.file(), {folder, name}, /*replace=*/expected.has_value()); !moved) {
      if (moved.error() != EEXIST) record_failure(remote.path, remote.size, remote.mtime, std::strerror(moved.error()));
      return;
    }
    auto placed = entry_at(folder, name);
    const LocalState state = placed && placed->kind == Entry::Kind::file ? placed->state : LocalState{remote.size, remote.mtime, 0};
    record_synced(remote.path, {state.size, state.mtime_s, state.mtime_ns, remote.size, remote.mtime});
  }

  void pull(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
            const std::optional<LocalState>& expected) {
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, remote.size, remote.mtime, downloaded.error());
      return;
    }
    place(remote, folder, name, expected, staged);
  }

  // Both sides hold the file and nothing tells that only one changed: the copies are
  // compared; when they differ the workspace's is kept beside the local one, which then
  // goes up under the file's name, so neither is lost.
  void reconcile(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
                 const std::filesystem::path& absolute, const LocalState& local) {
    if (local.size > kPushLimit) {
      (void)push(remote.path, absolute, local);  // records the refusal; both copies stay as they are
      return;
    }
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, local.size, local.mtime_s, downloaded.error());
      return;
    }
    keep_both(remote, folder, name, absolute, local, staged);
  }

  // A pushed file whose listing shows it as the push left it: its copy is compared with
  // what was sent. The same bytes: nothing changed there, and a local change goes up (or
  // the copy is confirmed). Other bytes: it was changed there after all, within the
  // second of the push, and is pulled, or kept beside a local change.
  void verify(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
              const std::filesystem::path& absolute, const LocalState& local, const store::SyncFile& record,
              bool changed_here) {
    if (changed_here && local.size > kPushLimit) {
      (void)push(remote.path, absolute, local);  // records the refusal; the workspace's copy stays
      return;
    }
    Staged staged(folder);
    if (auto downloaded = download(remote, staged); !downloaded) {
      if (!stopped()) record_failure(remote.path, local.size, local.mtime_s, downloaded.error());
      return;
    }
    auto digest = digest_of(staged.file());
    if (!digest) return record_failure(remote.path, local.size, local.mtime_s, digest.error());
    if (*digest == record.pushed_sha256) {
      if (changed_here) {
        (void)push(remote.path, absolute, local);
      } else {
        write([&](Connection& c) { return store::record_push_confirmed(c, context_.folder_id, remote.path, remote.mtime); });
      }
      return;
    }
    base::log::info(log_targets::kSync, "the workspace's copy changed in the second of its push",
                    {{"action", "sync_verify"}, {"outcome", "changed_there"}, {"rel", remote.path}});
    if (changed_here) return keep_both(remote, folder, name, absolute, local, staged);
    place(remote, folder, name, local, staged);
  }

  // The workspace's copy, downloaded, against a local file changed since the last sync.
  void keep_both(const RemoteFile& remote, const OpenedFolder& folder, const std::string& name,
                 const std::filesystem::path& absolute, const LocalState& local, const Staged& staged) {
    auto now_there = entry_at(folder, name);
    // Changed again meanwhile: the next pass looks afresh.
    if (!now_there || now_there->kind != Entry::Kind::file || now_there->state != local) return;
    auto same = same_content(staged.file(), {folder, name});
    if (!same) return record_failure(remote.path, local.size, local.mtime_s, same.error());
    if (*same) return record_synced(remote.path, {local.size, local.mtime_s, local.mtime_ns, remote.size, remote.mtime});
    // The copy is as private as the file it is a version of.
    auto kept = keep_as_conflict_copy(staged, folder, name, now_there->mode);
    if (!kept) return record_failure(remote.path, local.size, local.mtime_s, kept.error());
    const std::string note = fmt::format(
        "changed here and in the workspace since the last sync; the workspace's copy is kept as {}", *kept);
    base::log::info(log_targets::kSync, "kept both copies of a file changed on both sides",
                    {{"action", "sync_conflict"}, {"outcome", "both_kept"}, {"rel", remote.path}, {"copy", *kept}});
    if (!push(remote.path, absolute, local, note)) {
      // The workspace's copy is safe beside the file: from now on only the local side
      // counts as changed, so the push is retried and no second copy is made.
      auto failed = lookup(remote.path);
      record_synced(remote.path, {-1, 0, 0, remote.size, remote.mtime}, note,
                    failed && failed->last_error ? failed->last_error : std::optional<std::string>("push failed"));
    }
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
  struct Pushed {
    std::string rel;
    std::int64_t size;
  };

  PassContext& context_;
  std::filesystem::path tool_;
  std::vector<Pushed> pushed_;  // by this pass, their workspace times not yet learnt
};

std::vector<std::string> names_of(const std::string& rel) {
  auto path = classify_workspace_path(rel);
  if (auto* plain = std::get_if<PlainPath>(&path)) return std::move(plain->names);
  return {};
}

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
  if (sweep) sweep_leftovers(walk);
  pass.note_refused(walk.refused);
  auto access = FolderAccess::open(context.root);
  if (!access) {
    pass.emit(Phase::error, std::nullopt, access.error());
    return std::move(walk.folders);
  }
  // Without the workspace's side, a push could overwrite a change made there: nothing
  // goes up until a listing succeeds.
  auto listing = pass.fetch_remote();
  if (!listing) {
    pass.emit(Phase::error, std::nullopt, listing.error());
    return std::move(walk.folders);
  }
  PushPlan plan(walk.files, *listing);
  const auto now = base::time::now_s();
  plan.read_records(context.store, context.folder_id, context.tool, now);

  for (std::size_t at = 0; at < walk.files.size(); ++at) {
    if (pass.stopped()) return {};
    if (plan.settled(at)) continue;
    const auto& file = walk.files[at];
    const auto there = plan.remote(at);
    auto record = plan.take_record(at);
    const auto action = decide(file.state, there, record, now);
    // The folder holding the file, for the actions that look at the workspace's copy
    // beside it; a folder swapped for a link since the walk is refused.
    std::optional<OpenedFolder> folder;
    std::vector<std::string> names;
    if (action == Action::reconcile || action == Action::check_then_push) {
      names = names_of(file.rel_path);
      auto opened = names.empty() ? std::unexpected(std::string("not a path the workspace can hold"))
                                  : access->parent_of(names, false);
      if (!opened || !*opened) {
        pass.record_failure(file.rel_path, file.state.size, file.state.mtime_s,
                            opened ? std::string("its folder is gone") : opened.error());
        continue;
      }
      folder = std::move(**opened);
    }
    switch (action) {
      case Action::push:
        (void)pass.push(file.rel_path, absolute_of(context.root, file), file.state);
        break;
      case Action::reconcile:
        pass.reconcile(*there, *folder, names.back(), absolute_of(context.root, file), file.state);
        break;
      case Action::check_then_push:
        pass.verify(*there, *folder, names.back(), absolute_of(context.root, file), file.state, *record,
                    /*changed_here=*/true);
        break;
      case Action::note_remote:
        pass.write([&](Connection& c) {
          return store::record_remote_mtime(c, context.folder_id, file.rel_path, there->mtime);
        });
        break;
      case Action::mark_synced:
        pass.record_synced(file.rel_path, {file.state.size, file.state.mtime_s, file.state.mtime_ns, there->size,
                                           there->mtime});
        break;
      case Action::pull:
      case Action::confirm:  // the pull pass's
      case Action::none:
        break;
    }
  }
  pass.learn_pushed_times();
  pass.emit_end();
  return std::move(walk.folders);
}

void run_downlink(PassContext& context) {
  const auto tool = context.resolve_tool();
  if (!tool) return;
  Pass pass(context, *tool);
  auto listing = pass.fetch_remote();
  if (!listing) return pass.emit(Phase::error, std::nullopt, listing.error());
  auto access = FolderAccess::open(context.root);
  if (!access) return pass.emit(Phase::error, std::nullopt, access.error());

  for (const auto& remote : *listing) {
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
        pass.reconcile(remote, **folder, names.back(), (**folder).path / names.back(), *local);
        break;
      case Action::confirm:
        pass.verify(remote, **folder, names.back(), (**folder).path / names.back(), *local, *record,
                    /*changed_here=*/false);
        break;
      case Action::note_remote:
        pass.write([&](Connection& c) { return store::record_remote_mtime(c, context.folder_id, remote.path, remote.mtime); });
        break;
      case Action::mark_synced:
        pass.record_synced(remote.path, {local->size, local->mtime_s, local->mtime_ns, remote.size, remote.mtime});
        break;
      case Action::push:
      case Action::check_then_push:  // the push pass's
      case Action::none:
        break;
    }
  }
  pass.emit_end();
}

}  // namespace app::sync
