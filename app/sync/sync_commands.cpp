/*
 * Serves the folder commands by joining the store's records with the manager's in-memory state.
 * Commands that touch records take the store's lock, judge folders against the signed-in user on
 * the same connection and turn store failures into a CliError. Views are built while the lock is
 * held, but tasks start and stop outside it. Without a signed-in user, adding a folder is an error
 * while listing gives an empty list.
 */
#include "app/sync/sync_commands.h"

#include <filesystem>
#include <system_error>

#include "app/store/sync_tables.h"
#include "app/sync/signed_in_user.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::sync {
namespace {

using store::sqlite::Connection;

tool::CliError failure(std::string message) { return tool::CliError::parse(std::move(message)); }
tool::CliError failure(const store::StoreError& error) { return failure(error.message); }

// The caller holds the store's lock. A count or error query that fails leaves its fields at their
// defaults, so the folder is still shown.
SyncFolderView folder_view(Connection& connection, const SyncManager& manager, const store::SyncFolder& folder) {
  SyncFolderView view{.id = folder.id, .path = folder.path, .enabled = folder.enabled};
  if (auto counts = store::sync_folder_counts(connection, folder.id)) {
    view.total = counts->files;
    view.synced = counts->transferred;
    view.errored = counts->failed;
  }
  if (auto errors = store::sync_folder_errors(connection, folder.id)) {
    for (auto& [rel_path, error] : *errors) {
      // With 60 recorded errors, 50 are listed, while `errored` still carries the store's own
      // count.
      if (view.errors.size() == kErrorsShown) break;
      view.errors.push_back({std::move(rel_path), std::move(error)});
    }
  }
  view.running = manager.is_running(folder.id);
  if (view.running) view.error = manager.problem(folder.id);
  return view;
}

// The folder when it is the signed-in user's; another user's counts as no folder.
std::expected<std::optional<store::SyncFolder>, store::StoreError> own_folder(Connection& connection,
                                                                              const std::string& id) {
  auto folder = store::get_sync_folder(connection, id);
  // A store error stays an error and an unknown id stays an empty optional; the owner is read only
  // past both.
  if (!folder || !*folder) return folder;
  const auto user = signed_in_user(connection);
  if (!user || (*folder)->owner != *user) return std::nullopt;
  return folder;
}

}  // namespace

void sync_pick_folder(commands::Context context, commands::DeferredAnswer<std::optional<std::string>> answer) {
  context.app.dialogs().open(platform::OpenDialog{.pick = platform::OpenDialog::Pick::folder},
                             [answer](std::optional<std::vector<std::filesystem::path>> paths) {
                               // A cancelled dialog and an empty choice give the same answer. The
                               // callback holds its own copy of `answer`, so it does not depend on
                               // this call's frame.
                               if (!paths || paths->empty()) return answer.send(std::nullopt);
                               answer.send(base::utf8::decode_lossy(paths->front().string()));
                             });
}

std::expected<SyncFolderView, tool::CliError> sync_add_folder(std::string path, std::shared_ptr<AppState> state,
                                                             std::shared_ptr<SyncManager> manager) {
  std::error_code error;
  // Links are followed, so a link to a directory is accepted.
  const auto status = std::filesystem::status(path, error);
  if (error) return std::unexpected(failure(error.message()));
  if (!std::filesystem::is_directory(status)) return std::unexpected(failure("not a directory"));
  SyncFolderView view;
  {
    auto guard = state->store->lock();
    if (!guard) return std::unexpected(failure(guard.error()));
    const auto user = signed_in_user(guard->connection());
    if (!user) return std::unexpected(failure("sign in before adding a folder"));
    auto added = store::add_sync_folder(guard->connection(), base::uuid_v4(), path, base::time::now_ms(), *user);
    if (!added) return std::unexpected(failure(added.error()));
    // Built before the task starts, so a folder not already running is reported with `running`
    // false.
    view = folder_view(guard->connection(), *manager, *added);
  }
  // Uses the id of the record the store returned, after the lock's block has ended.
  manager->start_folder(view.id, path);
  return view;
}

std::expected<void, tool::CliError> sync_set_enabled(std::string id, bool enabled, std::shared_ptr<AppState> state,
                                                    std::shared_ptr<SyncManager> manager) {
  std::optional<store::SyncFolder> folder;
  {
    auto guard = state->store->lock();
    if (!guard) return std::unexpected(failure(guard.error()));
    auto own = own_folder(guard->connection(), id);
    if (!own) return std::unexpected(failure(own.error()));
    // For an unknown id or another user's folder nothing is written and `folder` stays empty, so
    // enabling starts nothing and still succeeds.
    if (*own) {
      if (auto set = store::set_sync_folder_enabled(guard->connection(), id, enabled); !set) {
        return std::unexpected(failure(set.error()));
      }
      // Read again after the write, so the task starts with the path now stored, and not at all if
      // the record is gone.
      auto read = store::get_sync_folder(guard->connection(), id);
      if (!read) return std::unexpected(failure(read.error()));
      folder = std::move(*read);
    }
  }
  if (!enabled) {
    // Stopping needs only the id, so it does not depend on a record having been found.
    manager->stop_folder(id);
  } else if (folder) {
    manager->start_folder(folder->id, folder->path);
  }
  return {};
}

std::expected<void, tool::CliError> sync_remove_folder(std::string id, std::shared_ptr<AppState> state,
                                                      std::shared_ptr<SyncManager> manager) {
  // Comes before the lock is taken, because stop_folder sends a progress record made from the
  // store. It also means the task is told to stop before its folder's record goes.
  manager->stop_folder(id);
  auto guard = state->store->lock();
  if (!guard) return std::unexpected(failure(guard.error()));
  auto own = own_folder(guard->connection(), id);
  if (!own) return std::unexpected(failure(own.error()));
  // Removing an id that is already gone succeeds, so the command can be repeated.
  if (!*own) return {};
  if (auto deleted = store::delete_sync_folder(guard->connection(), id); !deleted) {
    return std::unexpected(failure(deleted.error()));
  }
  return {};
}

std::expected<std::vector<SyncFolderView>, tool::CliError> sync_list(std::shared_ptr<AppState> state,
                                                                    std::shared_ptr<SyncManager> manager) {
  // Held to the end, so the user, the folders and their counts come from one state of the store.
  auto guard = state->store->lock();
  if (!guard) return std::unexpected(failure(guard.error()));
  Connection& connection = guard->connection();
  const auto user = signed_in_user(connection);
  if (!user) return std::vector<SyncFolderView>{};
  auto folders = folders_of(connection, *user);
  if (!folders) return std::unexpected(failure(folders.error()));
  std::vector<SyncFolderView> views;
  for (const auto& folder : *folders) views.push_back(folder_view(connection, *manager, folder));
  return views;
}

}  // namespace app::sync
