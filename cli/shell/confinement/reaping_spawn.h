// How the launcher starts a command (or the shell started ahead for one): as
// base::process::spawn_with_descriptors would, and as the reaper of whatever its
// descendants orphan (setsid, a double fork), so that all it starts stays below it
// while it runs. The mark is set in the child between fork and exec, which keeps it:
// no program runs in between.
#pragma once

#include <sys/types.h>

#include <expected>
#include <vector>

#include "base/process.h"

namespace tool::shell {

// `descriptors[i]` becomes the child's descriptor i (-1: the null device), none of them
// below `descriptors.size()`; the child gets no other descriptor of this process. A
// folder or descriptor that cannot be set up fails the start; a program that cannot be
// run is the child's end, said on its standard error, with status 127 (not found) or
// 126. Forks: only for a process with one thread, as the launcher is.
std::expected<pid_t, base::process::Error> spawn_reaping_orphans(const base::process::Command& command,
                                                                 const std::vector<int>& descriptors);

}  // namespace tool::shell
