/*
 * Arming starts one thread that sleeps for the limit. A stop request, such as the one the thread's
 * destructor sends, ends it quietly; otherwise it ends the process through _exit, which runs no
 * destructors or exit handlers.
 */
#include "app/quit_deadline.h"

#include <unistd.h>

#include <cstdint>

#include "app/log_targets.h"
#include "base/log.h"

namespace app {

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit) : limit_(limit) {}

void QuitDeadline::arm(int exit_code) {
  std::lock_guard lock(mutex_);
  // A second call returns here, so the first exit code and limit stand.
  if (thread_.joinable()) return;
  thread_ = std::jthread([this, exit_code](std::stop_token stop) { watch(std::move(stop), exit_code); });
}

void QuitDeadline::watch(std::stop_token stop, int exit_code) {
  std::unique_lock lock(mutex_);
  (void)woken_.wait_for(lock, stop, limit_, [] { return false; });  // only a stop ends it early
  if (stop.stop_requested()) return;
  base::log::error(log_targets::kApp, "quitting outlived its limit; ending the process now",
                   {{"action", "app_exit"}, {"outcome", "deadline"},
                    {"limit_ms", static_cast<std::int64_t>(limit_.count())}});
  ::_exit(exit_code);
}

}  // namespace app
