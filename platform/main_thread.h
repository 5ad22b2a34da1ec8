// The main thread: where windows, the setup hook, synchronous commands and every
// callback of the platform run. A MainThread handle can be copied to any thread and
// kept after the application has ended; tasks posted then are dropped.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace platform {

namespace internal {
class TaskQueue;
}

class MainThread {
 public:
  MainThread(std::shared_ptr<internal::TaskQueue> queue, std::thread::id id);

  // Runs `task` on the main thread after the tasks posted before it, in order. False
  // (and the task dropped) once the loop has ended.
  bool post(std::function<void()> task) const;
  bool is_current() const { return std::this_thread::get_id() == id_; }

 private:
  std::shared_ptr<internal::TaskQueue> queue_;
  std::thread::id id_;
};

}  // namespace platform
