// The children a time limit left running (process.h): each watched on a thread of its
// own, its output read and dropped, until it ends or quitting ends it.
#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

namespace base::process::internal {

struct LeftChild {
  pid_t pid = -1;  // started by us and not reaped yet, so it (and its group) is ours to signal
  bool own_group = false;
  UniqueFd pidfd;  // closed: its end is looked for at intervals
  UniqueFd out;
  UniqueFd err;
};

// Takes the child over; it is reaped on every path.
void leave_running(LeftChild child) noexcept;

}  // namespace base::process::internal
