/*
 * Adds the git guard's settings to a command's environment, runs it through base::process::stream
 * and hands its output to the caller's sinks. A stop callback, the start callback and the code
 * after the run share the group's id and an ended flag under one mutex.
 */
#include "cli/shell/confinement/group_run.h"

#include <signal.h>

#include <mutex>

#include "cli/shell/confinement/git_guard.h"

namespace tool::shell {

base::process::Command with_git_guard(base::process::Command command) {
  auto guard = git_guard_environment();
  command.env.insert(command.env.end(), std::make_move_iterator(guard.begin()), std::make_move_iterator(guard.end()));
  return command;
}

CommandOutcome run_command_group(std::stop_token stop, const base::process::Command& command,
                                 const base::process::Limits& limits, const OutputSinks& sinks) {
  std::mutex pid_mutex;
  pid_t group = -1;
  bool ended = false;
  // Runs on the thread that asks for the stop, or right here if it was already asked for; group is
  // then still -1 and nothing is signalled.
  std::stop_callback on_stop(stop, [&] {
    std::lock_guard lock(pid_mutex);
    if (group > 0 && !ended) ::kill(-group, SIGKILL);
  });
  // The answer is sent once the command has ended: what it left running in its group
  // (`cat fifo &`) must not outlive it.
  auto group_limits = limits;
  group_limits.end_group_at_exit = true;
  auto finished = base::process::stream(with_git_guard(command),
                                        {.on_start =
                                             [&](pid_t pid) {
                                               std::lock_guard lock(pid_mutex);
                                               group = pid;
                                               // Catches a stop that came before group was set,
                                               // whose callback found -1 and will not run again.
                                               if (stop.stop_requested()) ::kill(-pid, SIGKILL);
                                             },
                                         .on_stdout = sinks.out,
                                         .on_stderr = sinks.err},
                                        group_limits);
  {
    // From here a late stop signals nothing, as the group's number may since have passed to other
    // processes.
    std::lock_guard lock(pid_mutex);
    ended = true;
  }
  return finished;
}

}  // namespace tool::shell
