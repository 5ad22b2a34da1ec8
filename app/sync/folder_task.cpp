/*
 * Runs one folder's sync loop: it sets up the watch, does a sweeping push and a pull, then waits
 * for changes, the pull timer or a stop. changed() and stop() hand their news to the loop through
 * mutex_ and wake_, while report_mutex_ separately guards whether progress may still be emitted.
 * Passes run with neither lock held by the loop, so changes can be counted meanwhile. Each pass
 * first asks whether the folder is still owned, and a no ends run().
 */
#include "app/sync/folder_task.h"

#include <signal.h>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::sync {

void FolderTask::changed() {
  {
    std::lock_guard lock(mutex_);
    ++changes_;
  }
  wake_.notify_all();
}

// Silencing comes first: an emit under way finishes before the lock is had, and none follows it.
// The tool is stopped with both locks released.
void FolderTask::stop(int signal) {
  {
    std::lock_guard lock(report_mutex_);
    silenced_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  tool_.stop(signal);
  wake_.notify_all();
}

// A stopped task's progress would arrive after the manager's "idle" and replace it.
void FolderTask::report(Phase phase, std::optional<std::string> current, std::optional<std::string> error) {
  std::lock_guard lock(report_mutex_);
  if (silenced_) return;
  services_.emit(folder_id_, phase, std::move(current), std::move(error));
}

std::filesystem::path FolderTask::staging() const {
  // Without a staging root the path stays empty; joining would give a relative path made of the
  // folder id alone.
  return services_.staging_root.empty() ? std::filesystem::path() : services_.staging_root / folder_id_;
}

PassContext FolderTask::pass_context() {
  return {*services_.store, folder_id_, root_, staging(), tool_, services_.resolve_tool,
          [this](Phase phase, std::optional<std::string> current, std::optional<std::string> error) {
            report(phase, std::move(current), std::move(error));
          },
          watch_->problem()};
}

bool FolderTask::run_push(bool sweep) {
  if (!services_.still_owned(folder_id_)) return false;
  PassContext context = pass_context();
  const auto folders = run_pass(context, sweep);
  if (!tool_.stopped()) watch_->cover(folders);
  return true;
}

bool FolderTask::run_pull() {
  if (!services_.still_owned(folder_id_)) return false;
  // Folders the watch does not reach are looked at on the timer instead.
  if (watch_->problem() && !run_push(false)) return false;
  PassContext context = pass_context();
  run_downlink(context);
  return true;
}

FolderTask::Next FolderTask::wait_for_work() {
  std::unique_lock lock(mutex_);
  // Changes counted during a pass end this wait at once, and they go before a pull that is also
  // due.
  wake_.wait_until(lock, next_pull_, [this] { return changes_ > 0 || stopped_; });
  if (stopped_) return Next::stop;
  if (changes_ > 0) {
    // Each change within the quiet period starts it again; the timer waits meanwhile.
    while (true) {
      // Zeroed before each wait so that only newer changes prolong it. With a quiet period of 2 s,
      // changes at 0 s and 1.5 s give one push at 3.5 s.
      changes_ = 0;
      if (!wake_.wait_for(lock, services_.timings.quiet, [this] { return changes_ > 0 || stopped_; })) break;
      if (stopped_) return Next::stop;
    }
    return Next::push;
  }
  // One pull per tick that fell due, late ones served one after another.
  next_pull_ += services_.timings.pull_every;
  return Next::pull;
}

FolderTask::Ended FolderTask::run() {
  auto watcher = FolderWatch::make(services_.make_watcher, [this] { changed(); });
  if (!watcher) {
    base::log::warn(log_targets::kSync, "", {{"action", "sync_watch"}, {"outcome", "watcher_error"}, {"error", watcher.error()}});
    report(Phase::error, std::nullopt, "the folder cannot be watched: " + watcher.error());
    return Ended::unwatched;
  }
  watch_ = std::move(*watcher);
  // Drops the watch on every way out of run(). The passes dereference watch_, so they may only run
  // while this guard lives.
  struct Unwatch {
    std::unique_ptr<FolderWatch>& watch;
    ~Unwatch() { watch.reset(); }
  } unwatch{watch_};
  if (auto watching = watch_->watch_root(root_); !watching) {
    base::log::warn(log_targets::kSync, "", {{"action", "sync_watch"}, {"outcome", "watch_error"}, {"error", watching.error()}});
    report(Phase::error, std::nullopt, "the folder cannot be watched: " + watching.error());
    return Ended::unwatched;
  }
  const auto disowned = [this] { return tool_.stopped() ? Ended::stopped : Ended::disowned; };
  if (!run_push(/*sweep=*/true) || !run_pull()) return disowned();
  // The timer starts after the first passes, so however long they took, the next pull is a full
  // interval away.
  next_pull_ = std::chrono::steady_clock::now() + services_.timings.pull_every;
  while (true) {
    switch (wait_for_work()) {
      case Next::stop:
        return Ended::stopped;
      case Next::push:
        if (!run_push(false)) return disowned();
        break;
      case Next::pull:
        if (!run_pull()) return disowned();
        break;
    }
  }
}

}  // namespace app::sync
