// One agent command run to its end at the head of a process group of its own, standard
// output and standard error collected. Used where the command runs: in the daemon
// itself under --yolo, and in the launcher inside the command namespace otherwise.
#pragma once

#include <expected>
#include <stop_token>

#include "base/process.h"

namespace tool::shell {

using CommandOutcome = std::expected<base::process::Finished, base::process::Error>;

// The time limit and its graces come from `limits`; a stop ends the whole group at
// once with SIGKILL, so a daemon that quits never waits on what the command started.
CommandOutcome run_command_group(std::stop_token stop, const base::process::Command& command,
                                 const base::process::Limits& limits);

}  // namespace tool::shell
