// The main thread's queue: tasks from any thread, run in the order posted. Command
// answers and page events travel through it too, which is what keeps them in one order.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::internal {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  // `wake` is called (from the posting thread) when a task arrives at an empty queue;
  // the backend then arranges for run_pending on the main thread.
  void set_wake(std::function<void()> wake);

  bool post(Task task);  // false once closed
  // Runs the tasks queued now, in order; tasks they post wait for the next call.
  std::size_t run_pending();
  bool empty() const;
  // Drops what is queued and refuses what comes later.
  void close();

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  std::function<void()> wake_;
  bool closed_ = false;
};

}  // namespace platform::internal
