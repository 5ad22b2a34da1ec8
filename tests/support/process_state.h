// What a test can tell of a process it started, from /proc.
#pragma once

#include <sys/types.h>

namespace test_support {

// Running: not gone, and not merely a zombie waiting for its parent to reap it.
bool is_running(pid_t pid);

}  // namespace test_support
