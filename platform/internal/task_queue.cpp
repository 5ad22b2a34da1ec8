/*
 * Passes closures from posting threads to whichever thread calls run_pending, with one mutex
 * guarding the queue, the wake callback and the closed flag. Tasks and the wake call run outside
 * that mutex, so either may post again without deadlocking.
 */
#include "platform/internal/task_queue.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace platform::internal {

void TaskQueue::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool TaskQueue::post(Task task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Only a post that finds the queue empty wakes: three posts before a run give one wake, and
    // run_pending takes all three.
    if (tasks_.empty()) wake = wake_;
    tasks_.push_back(std::move(task));
  }
  if (wake) wake();
  return true;
}

std::size_t TaskQueue::run_pending() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (Task& task : batch) {
    // A task runs under the backend's C loop: nothing may unwind into it.
    try {
      task();
    } catch (const std::exception& e) {
      base::log::error("platform", "a main-thread task failed",
                       {{"action", "main_task"}, {"outcome", "exception"}, {"error", e.what()}});
    } catch (...) {
      base::log::error("platform", "a main-thread task failed",
                       {{"action", "main_task"}, {"outcome", "exception"}});
    }
  }
  return batch.size();
}

bool TaskQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

void TaskQueue::close() {
  // Declared before the lock, so the dropped tasks are destroyed after it is released; a task
  // whose destructor posts would otherwise deadlock.
  std::deque<Task> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
  wake_ = nullptr;
}

}  // namespace platform::internal
