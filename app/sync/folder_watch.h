// The recursive watch of a synced folder, made of the non-recursive watches the
// FileWatcher seam offers: one per folder. A folder that appears is watched the moment
// its creation is reported, with the folders already inside it, so a file written into
// it right away is reported too; each push pass's walk then keeps the set in step. A
// folder that cannot be watched (the system's limit on watches reached, no access)
// leaves a problem the task reports, and the task falls back to looking at the whole
// folder on its timer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/file_watcher.h"

namespace app::sync {

using WatcherFactory =
    std::function<std::expected<std::unique_ptr<watch::FileWatcher>, std::string>(watch::WatchHandler handler)>;

class FolderWatch {
 public:
  // `changed` runs on the watcher's thread for every change, once a folder that the
  // change made is watched.
  static std::expected<std::unique_ptr<FolderWatch>, std::string> make(const WatcherFactory& factory,
                                                                       std::function<void()> changed);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();  // no notification after it returns

  std::expected<void, std::string> watch_root(const std::filesystem::path& root);
  // Watches the folders not watched yet; forgets those no longer there, so one made
  // again under the same name is watched anew.
  void cover(const std::vector<std::filesystem::path>& folders);

  // Why some folder is not watched; none while every one is.
  std::optional<std::string> problem() const;

 private:
  explicit FolderWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
  void on_event(const watch::WatchEvent& event);
  // Watches `folder` and every visible folder below it; false when one could not be.
  void watch_tree(const std::filesystem::path& folder);
  // Watches `folder`, noting why not when it cannot be; the caller holds mutex_.
  bool watch_one(const std::filesystem::path& folder, std::optional<std::string>& problem);

  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> watched_;  // guarded by mutex_
  std::optional<std::string> problem_;       // guarded by mutex_
  std::unique_ptr<watch::FileWatcher> watcher_;
};

}  // namespace app::sync
