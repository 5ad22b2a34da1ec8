// The folder sync manager: one per application run, owning one background task per
// running synced folder and sending "sync:progress". A folder counts as running exactly
// while its id is in the running map; only a stop (or the folder's leaving the signed-in
// user) takes it out, so a task that ended because its watch failed still counts.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/sync/folder_task.h"
#include "app/sync/sync_progress.h"
#include "platform/platform.h"

namespace app::sync {

class SyncManager : public std::enable_shared_from_this<SyncManager> {
 public:
  struct Services {
    std::shared_ptr<store::Store> store;
    std::filesystem::path staging_root;  // the folders' private places for what their pushes send
    std::function<void(const SyncProgress&)> send;  // to every window
    // Starts a folder task on a thread of its own (it lives as long as the folder runs).
    std::function<void(std::move_only_function<void()>)> spawn;
    std::function<std::optional<std::filesystem::path>()> resolve_tool;
    WatcherFactory make_watcher;
    SyncTimings timings;
  };

  // The application's: events to its windows, tasks on its runtime, the active tool,
  // the inotify watcher, copies to push in its data folder.
  static Services for_app(platform::App& app, std::shared_ptr<store::Store> store, SyncTimings timings = {});

  // Made shared (make_shared, or as managed state): its tasks hold it weakly.
  explicit SyncManager(Services services) : services_(std::move(services)) {}

  void start_folder(const std::string& id, const std::filesystem::path& path);
  // Abandons the folder's task (its pass stops where it is) and sends "idle" for the id,
  // whether or not anything ran.
  void stop_folder(const std::string& id);
  bool is_running(const std::string& id) const;
  // Starts every enabled folder of the signed-in user, oldest first (a folder of an older
  // version that names no user becomes theirs).
  void resume_enabled();
  // After a sign-in, a sign-out or an account switch: the folders of anyone but the
  // signed-in user stop, that user's enabled ones start.
  void follow_account();
  // At exit: every task is abandoned at once, its tool run killed; nothing is sent.
  void stop_all();

  void emit(const std::string& id, Phase phase, std::optional<std::string> current = std::nullopt,
            std::optional<std::string> error = std::nullopt);
  // The reason of the folder's last "error" record, until a later record clears it.
  std::optional<std::string> problem(const std::string& id) const;

 private:
  void task_ended(const std::string& id, const std::shared_ptr<FolderTask>& task, FolderTask::Ended ended);
  bool owned_by_signed_in_user(const std::string& id);

  Services services_;
  mutable std::mutex running_mutex_;
  std::map<std::string, std::shared_ptr<FolderTask>> running_;  // guarded by running_mutex_
  mutable std::mutex problems_mutex_;
  std::map<std::string, std::string> problems_;  // guarded by problems_mutex_
};

}  // namespace app::sync
