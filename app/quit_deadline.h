// The bound on quitting: once armed, the process ends with its exit code when it is still
// there after the limit, so a quit never hangs on something stuck (a task that outlives
// every stop it was given). Only the program arms one; its own steps stop what it started
// well inside the limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

class QuitDeadline {
 public:
  explicit QuitDeadline(std::chrono::milliseconds limit);
  ~QuitDeadline() = default;  // disarms: the process got through in time
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

  // From now on the process has `limit` left; later calls change nothing.
  void arm(int exit_code);

 private:
  void watch(std::stop_token stop, int exit_code);

  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable_any woken_;
  std::jthread thread_;  // last: it stops and joins before what it waits on goes
};

}  // namespace app
