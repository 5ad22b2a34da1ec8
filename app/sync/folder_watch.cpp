#include "app/sync/folder_watch.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::sync {
namespace {

bool is_hidden_name(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

}  // namespace

std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::make(const WatcherFactory& factory,
                                                                           std::function<void()> changed) {
  std::unique_ptr<FolderWatch> made(new FolderWatch(std::move(changed)));
  // Nothing is reported before the first folder is watched, so the watcher is in place
  // before any notification comes.
  auto watcher = factory([watch = made.get()](const watch::WatchEvent& event) { watch->on_event(event); });
  if (!watcher) return std::unexpected(watcher.error());
  made->watcher_ = std::move(*watcher);
  return made;
}

FolderWatch::~FolderWatch() { watcher_.reset(); }

std::expected<void, std::string> FolderWatch::watch_root(const std::filesystem::path& root) {
  if (auto watching = watcher_->watch(root); !watching) return watching;
  std::lock_guard lock(mutex_);
  watched_.insert(root);
  return {};
}

void FolderWatch::on_event(const watch::WatchEvent& event) {
  // A folder made (or moved in) is watched before the change is passed on: what is
  // written into it from now on is reported, and what is in it already is found by the
  // push pass this change brings. Hidden folders are never synced, nor watched.
  struct stat info {};
  if (event.kind == watch::WatchEvent::Kind::create && !is_hidden_name(event.path) && ::lstat(event.path.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    watch_tree(event.path);
  }
  changed_();
}

bool FolderWatch::watch_one(const std::filesystem::path& folder, std::optional<std::string>& problem) {
  auto watching = watcher_->watch(folder);
  if (watching) return true;
  if (!problem) {
    problem = fmt::format("changes in {} are not watched ({}); the folder is looked at every pull instead",
                          folder.string(), watching.error());
    if (!problem_) {
      base::log::warn(log_targets::kSync, "", {{"action", "sync_watch"}, {"outcome", "watch_error"}, {"dir", folder.string()},
                                               {"error", watching.error()}});
    }
  }
  return false;
}

void FolderWatch::watch_tree(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> problem;
  if (watch_one(folder, problem)) watched_.insert(folder);
  // Folders made inside it before its own watch was in place ("mkdir -p") report nothing.
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                        error), end;
       !error && it != end; it.increment(error)) {
    std::error_code kind_error;
    if (it->is_symlink(kind_error) || !it->is_directory(kind_error)) continue;
    if (is_hidden_name(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    if (watch_one(it->path(), problem)) watched_.insert(it->path());
  }
  if (problem && !problem_) problem_ = std::move(problem);
}

void FolderWatch::cover(const std::vector<std::filesystem::path>& folders) {
  if (folders.empty()) return;  // no walk this time: keep what is watched
  std::lock_guard lock(mutex_);
  std::set<std::filesystem::path> now;
  std::optional<std::string> problem;
  for (const auto& folder : folders) {
    if (watched_.contains(folder) || watch_one(folder, problem)) now.insert(folder);
  }
  watched_ = std::move(now);
  problem_ = std::move(problem);
}

std::optional<std::string> FolderWatch::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace app::sync
