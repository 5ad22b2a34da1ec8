/*
 * Keeps a map from folder id to its task and passes the tasks' progress to the windows.
 * start_folder enters a task and hands its run to the spawner; stop_folder, stop_all and a task
 * that ends disowned take entries out. Tasks reach back through weak pointers, so a running one
 * does not keep the manager alive. Listing asks for running state and problems while it holds the
 * store's lock, so the mutexes here are released before the store is queried.
 */
#include "app/sync/sync_manager.h"

#include <signal.h>

#include <vector>

#include "app/log_targets.h"
#include "app/session/session_services.h"
#include "app/settings/active_binary.h"
#include "app/store/sync_tables.h"
#include "app/sync/signed_in_user.h"
#include "app/tool/paths.h"
#include "base/log.h"

namespace app::sync {
namespace {

using store::sqlite::Connection;

// None without a data folder: pushes then fail with the reason.
std::filesystem::path staging_root() {
  const auto data = tool::paths::data_dir();
  return data ? *data / "sync-staging" : std::filesystem::path();
}

}  // namespace

SyncManager::Services SyncManager::for_app(platform::App& app, std::shared_ptr<store::Store> store,
                                          SyncTimings timings) {
  std::shared_ptr<commands::AsyncRuntime> runtime;
  if (auto services = app.state<session::SessionServices>()) runtime = (*services)->runtime;
  // `send` holds `app` by reference, so the application must outlive every use of these services.
  return {
      .store = std::move(store),
      .staging_root = staging_root(),
      .send = [&app](const SyncProgress& progress) {
        app.emit("sync:progress", base::json::write_ordered_json(progress, base::json::Keys::front_end));
      },
      .spawn = [runtime](std::move_only_function<void()> task) {
        if (runtime) runtime->spawn_long_lived(std::move(task));
      },
      .resolve_tool = [] { return settings::resolve_active_bin(); },
      .make_watcher = [](watch::WatchHandler handler) { return watch::make_file_watcher(std::move(handler)); },
      .timings = timings,
  };
}

bool SyncManager::owned_by_signed_in_user(const std::string& id) {
  auto owned = services_.store->with_connection([&](Connection& connection) -> std::expected<bool, store::StoreError> {
    auto folder = store::get_sync_folder(connection, id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const auto user = signed_in_user(connection);
    return *folder && user && (*folder)->owner == *user;
  });
  // A store error counts as not owned, like a missing folder or no signed-in user.
  return owned.value_or(false);
}

void SyncManager::start_folder(const std::string& id, const std::filesystem::path& path) {
  std::lock_guard lock(running_mutex_);
  // A folder already running keeps its task, even when `path` differs.
  if (running_.contains(id)) return;
  std::weak_ptr<SyncManager> self = weak_from_this();
  auto task = std::make_shared<FolderTask>(
      FolderTaskServices{
          .store = services_.store,
          .staging_root = services_.staging_root,
          .resolve_tool = services_.resolve_tool,
          .make_watcher = services_.make_watcher,
          .timings = services_.timings,
          .emit = [self](const std::string& folder, Phase phase, std::optional<std::string> current,
                         std::optional<std::string> error) {
            if (auto manager = self.lock()) manager->emit(folder, phase, std::move(current), std::move(error));
          },
          .still_owned = [self](const std::string& folder) {
            auto manager = self.lock();
            return manager && manager->owned_by_signed_in_user(folder);
          },
      },
      id, path);
  // Entered before the run is spawned, so a task that ends at once still finds its entry in
  // task_ended.
  running_.emplace(id, task);
  // The closure shares ownership of the task, which therefore lives until its run returns, even
  // after a stop has taken it out of the map.
  services_.spawn([self, id, task] {
    const auto ended = task->run();
    if (auto manager = self.lock()) manager->task_ended(id, task, ended);
  });
}

void SyncManager::task_ended(const std::string& id, const std::shared_ptr<FolderTask>& task, FolderTask::Ended ended) {
  if (ended != FolderTask::Ended::disowned) return;
  {
    std::lock_guard lock(running_mutex_);
    const auto found = running_.find(id);
    // The id alone is not enough: if the folder was stopped and started again, the map holds the
    // new task, and the old one's end must neither remove it nor send "idle" for it.
    if (found == running_.end() || found->second != task) return;
    running_.erase(found);
  }
  base::log::info(log_targets::kSync, "folder sync stopped: the folder is not the signed-in user's",
                  {{"action", "sync_folder"}, {"outcome", "disowned"}, {"folder_id", id}});
  emit(id, Phase::idle);
}

void SyncManager::stop_folder(const std::string& id) {
  std::shared_ptr<FolderTask> task;
  {
    std::lock_guard lock(running_mutex_);
    if (const auto found = running_.find(id); found != running_.end()) {
      task = std::move(found->second);
      running_.erase(found);
    }
  }
  // Erased first and signalled outside the mutex, so is_running no longer finds this task and
  // other callers do not wait for the stop.
  if (task) task->stop(SIGTERM);
  emit(id, Phase::idle);
}

bool SyncManager::is_running(const std::string& id) const {
  std::lock_guard lock(running_mutex_);
  return running_.contains(id);
}

void SyncManager::resume_enabled() {
  auto folders = services_.store->with_connection(
      [](Connection& connection) -> std::expected<std::vector<store::SyncFolder>, store::StoreError> {
        const auto user = signed_in_user(connection);
        if (!user) return std::vector<store::SyncFolder>{};
        return folders_of(connection, *user);
      });
  // A store error starts nothing and is not reported.
  if (!folders) return;
  for (const auto& folder : *folders) {
    if (folder.enabled) start_folder(folder.id, folder.path);
  }
}

void SyncManager::follow_account() {
  std::vector<std::string> running;
  {
    std::lock_guard lock(running_mutex_);
    // The ids are copied because stop_folder locks the same non-recursive mutex and the ownership
    // check goes to the store.
    for (const auto& [id, task] : running_) running.push_back(id);
  }
  for (const auto& id : running) {
    if (!owned_by_signed_in_user(id)) stop_folder(id);
  }
  // Folders that kept running are passed over by start_folder, so only the missing ones start.
  resume_enabled();
}

void SyncManager::stop_all() {
  std::map<std::string, std::shared_ptr<FolderTask>> tasks;
  {
    std::lock_guard lock(running_mutex_);
    // Emptying the map in one step means a task that ends disowned later finds no entry and sends
    // nothing.
    tasks.swap(running_);
  }
  for (const auto& [id, task] : tasks) task->stop(SIGKILL);
}

void SyncManager::emit(const std::string& id, Phase phase, std::optional<std::string> current,
                       std::optional<std::string> error) {
  {
    std::lock_guard lock(problems_mutex_);
    // An error without a text keeps the earlier reason, and so do the other phases: after an error
    // "x", scanning still leaves "x", and only idle removes it.
    if (phase == Phase::error && error) {
      problems_[id] = *error;
    } else if (phase == Phase::idle) {
      problems_.erase(id);
    }
  }
  // Sent after the mutex is released, since progress_of is given the store and listing takes this
  // mutex under the store's lock.
  if (services_.send) services_.send(progress_of(*services_.store, id, phase, std::move(current), std::move(error)));
}

std::optional<std::string> SyncManager::problem(const std::string& id) const {
  std::lock_guard lock(problems_mutex_);
  const auto found = problems_.find(id);
  if (found == problems_.end()) return std::nullopt;
  // Returned as a copy, since the entry may change once the mutex is released.
  return found->second;
}

}  // namespace app::sync
