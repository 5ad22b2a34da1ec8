#include "app/sync/folder_watch.h"

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::sync {

std::expected<void, std::string> FolderWatch::watch_root(const std::filesystem::path& root) {
  if (auto watching = watcher_->watch(root); !watching) return watching;
  watched_.insert(root);
  return {};
}

void FolderWatch::cover(const std::vector<std::filesystem::path>& folders) {
  if (folders.empty()) return;  // no walk this time: keep what is watched
  std::set<std::filesystem::path> now;
  std::optional<std::string> problem;
  for (const auto& folder : folders) {
    if (watched_.contains(folder)) {
      now.insert(folder);
      continue;
    }
    if (auto watching = watcher_->watch(folder); !watching) {
      if (!problem) {
        problem = fmt::format("changes in {} are not watched ({}); the folder is looked at every pull instead",
                              folder.string(), watching.error());
        if (!problem_) base::log::warn(log_targets::kSync, "", {{"action", "sync_watch"}, {"outcome", "watch_error"}, {"dir", folder.string()},
                                   {"error", watching.error()}});
      }
      continue;
    }
    now.insert(folder);
  }
  watched_ = std::move(now);
  problem_ = std::move(problem);
}

}  // namespace app::sync
