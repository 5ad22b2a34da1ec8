// The processes of the launcher's process namespace as its /proc shows them: each with
// its parent and its number of threads, which count against the namespace's process
// bound as processes do (command_bounds.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace tool::shell {

struct NamespaceProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::uint64_t threads = 1;
};

// One look at /proc; a process that ends meanwhile may be missing.
std::vector<NamespaceProcess> namespace_processes();

}  // namespace tool::shell
