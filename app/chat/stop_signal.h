// A latest-value stop flag that waits can watch: a blocking wait wakes at once when it is
// raised, and an event loop can hang a hook on it to be told from the raising thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace app::chat {

class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
      if (hook_) hook_();
    }
    changed_.notify_all();
  }
  bool raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  // True when raised before or during the wait.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }
  // Called on raise() while set, and at once when already raised. It runs under the
  // signal's lock, so after clear_hook() returns it is not running and will not run: it
  // must only hand the news on (post to a loop), never wait.
  void set_hook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    if (raised_ && hook_) hook_();
  }
  // The waiting side is gone (its task ended): a later raise reaches no one.
  void close_receiver() { receiver_closed_.store(true); }
  bool receiver_closed() const { return receiver_closed_.load(); }

  void clear_hook() {
    std::lock_guard lock(mutex_);
    hook_ = nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;                // guarded by mutex_
  std::function<void()> hook_;         // guarded by mutex_
  std::atomic<bool> receiver_closed_{false};
};

}  // namespace app::chat
