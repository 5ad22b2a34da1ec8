// Watches the policy folder and, once the three policy files have been quiet for a
// while after a change, calls back (at start-up: the daemon's restart). Changes to any
// other entry of the folder, or below it, do not count.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/file_watcher.h"

namespace app::policy {

inline constexpr std::chrono::milliseconds kPolicyQuietPeriod{300};

// Owns the watch and the quiet-period thread; dropping it ends both (a callback running
// then finishes first).
class PolicyWatcher {
 public:
  PolicyWatcher(std::function<void()> callback, std::chrono::milliseconds quiet);
  ~PolicyWatcher();
  PolicyWatcher(const PolicyWatcher&) = delete;
  PolicyWatcher& operator=(const PolicyWatcher&) = delete;

  void signal();  // one matching change
  void attach(std::unique_ptr<watch::FileWatcher> watcher) { watcher_ = std::move(watcher); }

 private:
  void quiet_loop();

  std::function<void()> callback_;
  std::chrono::milliseconds quiet_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
  std::thread thread_;
  std::unique_ptr<watch::FileWatcher> watcher_;  // destroyed first: no signal after it
};

// True when `changed` names one of the three files of `folder`, as given or once both
// are resolved (a folder reached through a link reports its target's paths).
bool names_policy_file(const std::filesystem::path& folder, const std::filesystem::path& changed);

// Creates the folder, watches it and starts the thread. None when any step fails: that
// is logged ("policy watcher disabled for this session") and the callback never runs.
std::unique_ptr<PolicyWatcher> spawn_watcher(const std::filesystem::path& folder, std::function<void()> callback,
                                             std::chrono::milliseconds quiet = kPolicyQuietPeriod);

}  // namespace app::policy
