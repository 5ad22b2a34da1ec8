// What the launcher sets on itself before it reports in, so that every command it
// starts inherits it and none can undo it: the memory limit of one process, the
// process limit where the kernel counts it, the process namespace's largest process
// number where it would not (the daemon runs as root), with the kernel's settings made
// read-only there, no capability left but the launcher's own right to mount in a user
// namespace of its own (which no command it starts keeps), and the commands first in
// line when the machine runs out of memory.
#pragma once

#include <expected>
#include <string>

#include "cli/shell/confinement/command_bounds.h"

namespace tool::shell {

// Process numbers below this are not given again once the numbers have wrapped.
inline constexpr std::uint64_t kReservedProcessNumbers = 300;

// The answer: whether the launcher kept the right to mount in the command namespace.
std::expected<bool, std::string> hold_to_bounds(const CommandBounds& bounds);

}  // namespace tool::shell
