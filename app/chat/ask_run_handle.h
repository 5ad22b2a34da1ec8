// One running chat turn, shared by the table of running turns, the turn, its stream
// runner and the stop command. The stop command may only ever signal the turn's own
// tool process: the handle holds a pidfd taken while the child was certainly alive and
// unreaped, so a pid the system has since given to another process is never hit.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/unique_fd.h"

namespace app::chat {

struct AskRunHandle {
  // 0 until the tool's process has started; the latest attempt's pid after that.
  std::atomic<std::uint32_t> process_id{0};
  // Set only by the stop command; the turn then stores its reply as incomplete.
  std::atomic<bool> stop_requested{false};

  // The runner, right after the start (the child cannot have been reaped yet).
  void attach(std::uint32_t pid);
  // The runner, once the attempt has ended and the child is reaped.
  void detach();
  // SIGTERM to the attached process. True once a process id is known (also when that
  // process has already ended); false while none has started.
  bool terminate();

 private:
  std::mutex mutex_;
  base::UniqueFd pidfd_;  // guarded by mutex_
  bool attached_ = false;  // guarded by mutex_
};

}  // namespace app::chat
