// One agent command run to its end at the head of a process group of its own, its
// standard output and standard error handed on as they are read. Used where the
// command runs in the daemon itself (under --yolo); inside the command namespace the
// launcher starts it the same way. Either way the command gets the git settings that
// keep a repository's configuration from running programs (git_guard.h), and whatever
// is left of its group when it ends goes with it.
#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string_view>

#include "base/process.h"

namespace tool::shell {

// The result's own output fields stay empty: the output went to the sinks.
using CommandOutcome = std::expected<base::process::Finished, base::process::Error>;

// Where a command's output goes while it is read, piece by piece, in order; and the
// word that it is under way (handed to the namespace, or about to start), which may
// come more than once.
struct OutputSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  std::function<void()> under_way;
};

// `command` with the git settings added to its environment.
base::process::Command with_git_guard(base::process::Command command);

// The time limit and its graces come from `limits`; a stop ends the whole group at
// once with SIGKILL, so a daemon that quits never waits on what the command started.
CommandOutcome run_command_group(std::stop_token stop, const base::process::Command& command,
                                 const base::process::Limits& limits, const OutputSinks& sinks);

}  // namespace tool::shell
