/*
 * Runs a command through `base::process::stream`, gathering standard output, while a stop callback
 * may kill its process group from another thread. The mutex guards the group id and the ended flag
 * that both sides use.
 */
#include "cli/shell/group_run.h"

#include <signal.h>

#include <mutex>

namespace tool::shell {

CommandOutcome run_command_group(std::stop_token stop, const base::process::Command& command,
                                 const base::process::Limits& limits) {
  std::mutex pid_mutex;
  pid_t group = -1;
  bool ended = false;
  std::stop_callback on_stop(stop, [&] {
    std::lock_guard lock(pid_mutex);
    if (group > 0 && !ended) ::kill(-group, SIGKILL);
  });
  std::string out;
  auto finished = base::process::stream(command,
                                        {.on_start =
                                             [&](pid_t pid) {
                                               std::lock_guard lock(pid_mutex);
                                               group = pid;
                                               // A stop that came before the id was stored found no
                                               // group to kill, so it is acted on here.
                                               if (stop.stop_requested()) ::kill(-pid, SIGKILL);
                                             },
                                         .on_stdout = [&](std::string_view piece) { out.append(piece); }},
                                        limits);
  {
    std::lock_guard lock(pid_mutex);
    // From here a late stop sends no signal, as the id may be reused.
    ended = true;
  }
  if (finished) finished->stdout_bytes = std::move(out);
  return finished;
}

}  // namespace tool::shell
