// The recursive watch of a synced folder, made of the non-recursive watches the
// FileWatcher seam offers: one per folder, kept in step with the folders each push pass
// walks. A folder that cannot be watched (the system's limit on watches reached, no
// access) leaves a problem the task reports, and the task falls back to looking at the
// whole folder on its timer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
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
  explicit FolderWatch(std::unique_ptr<watch::FileWatcher> watcher) : watcher_(std::move(watcher)) {}

  std::expected<void, std::string> watch_root(const std::filesystem::path& root);
  // Watches the folders not watched yet; forgets those no longer there, so one made
  // again under the same name is watched anew.
  void cover(const std::vector<std::filesystem::path>& folders);

  // Why some folder is not watched; none while every one is.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  std::unique_ptr<watch::FileWatcher> watcher_;
  std::set<std::filesystem::path> watched_;
  std::optional<std::string> problem_;
};

}  // namespace app::sync
