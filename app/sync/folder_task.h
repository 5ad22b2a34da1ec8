// The background task of one running synced folder: it watches the folder, runs a push
// pass once changes have been quiet for a while and a pull pass on a fixed cadence, one
// pass at a time, until it is stopped, its watch cannot be set up, or the folder stops
// belonging to the signed-in user.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/store/store.h"
#include "app/sync/folder_watch.h"
#include "app/sync/sync_pass.h"
#include "app/sync/tool_control.h"

namespace app::sync {

struct SyncTimings {
  std::chrono::milliseconds quiet{800};         // after the last change, before a push pass
  std::chrono::milliseconds pull_every{30'000};
};

struct FolderTaskServices {
  std::shared_ptr<store::Store> store;
  // Where each folder keeps the copies its pushes send, in a folder named by its id.
  std::filesystem::path staging_root;
  std::function<std::optional<std::filesystem::path>()> resolve_tool;
  WatcherFactory make_watcher;
  SyncTimings timings;
  // One progress record of a folder.
  std::function<void(const std::string& folder_id, Phase, std::optional<std::string> current,
                     std::optional<std::string> error)>
      emit;
  // Whether the folder is still there and belongs to the signed-in user.
  std::function<bool(const std::string& folder_id)> still_owned;
};

class FolderTask {
 public:
  FolderTask(FolderTaskServices services, std::string folder_id, std::filesystem::path root)
      : services_(std::move(services)), folder_id_(std::move(folder_id)), root_(std::move(root)) {}

  enum class Ended {
    stopped,
    unwatched,  // its watch could not be set up (reported as "error")
    disowned,   // the folder is gone, or no longer the signed-in user's
  };
  // The task's whole life, on a thread of its own.
  Ended run();

  // Abandons the task: its pass stops where it is (the tool run in progress gets
  // `signal`) and it writes and sends nothing more.
  void stop(int signal);

 private:
  void changed();
  // Waits for the next thing to do; false once stopped.
  enum class Next { push, pull, stop };
  Next wait_for_work();
  PassContext pass_context();
  std::filesystem::path staging() const;
  void report(Phase phase, std::optional<std::string> current, std::optional<std::string> error);
  bool run_push(bool sweep);
  bool run_pull();

  FolderTaskServices services_;
  std::string folder_id_;
  std::filesystem::path root_;
  ToolControl tool_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t changes_ = 0;  // guarded by mutex_
  bool stopped_ = false;     // guarded by mutex_
  // Held while progress is reported, so none arrives after `stop` has returned.
  std::mutex report_mutex_;
  bool silenced_ = false;  // guarded by report_mutex_
  std::chrono::steady_clock::time_point next_pull_;  // task thread only
  // Last, so its notifications end before what they touch goes; set by the task thread.
  std::unique_ptr<FolderWatch> watch_;
};

}  // namespace app::sync
