// One running chat turn, shared by the table of running turns, the turn, its stream
// runner, the stop command and the exit. They may only ever signal the turn's own tool:
// the handle holds a pidfd taken while the child was certainly alive and unreaped, and
// signals the tool's process group (whose id is the tool's pid) only while the pidfd
// shows the tool unreaped, so an id the system has since given to another is never hit.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/unique_fd.h"

namespace app::chat {

struct AskRunHandle {
  // 0 until the tool's process has started; the latest attempt's pid after that.
  std::atomic<std::uint32_t> process_id{0};
  // Set only by the stop command and the exit; the turn then stores its reply as incomplete.
  std::atomic<bool> stop_requested{false};

  // The runner, right after the start (the child cannot have been reaped yet). A process
  // started after the stop was requested gets SIGTERM at once.
  void attach(std::uint32_t pid);
  // The runner, once the attempt has ended and the child is reaped.
  void detach();
  // `signal` to the attached tool and what it started (its process group). True once a
  // process id is known (also when that process has already ended); false while none has
  // started.
  bool terminate(int signal = SIGTERM);

 private:
  std::mutex mutex_;
  base::UniqueFd pidfd_;  // guarded by mutex_
  bool attached_ = false;  // guarded by mutex_
};

}  // namespace app::chat
