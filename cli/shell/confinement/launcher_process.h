// The launcher as the daemon holds it: bubblewrap started with the namespace's command
// line, the control socket to the launcher inside, and one command's run through it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "cli/shell/confinement/confinement_wire.h"
#include "cli/shell/confinement/group_run.h"

namespace tool::shell {

class Launcher {
 public:
  // Starts `bwrap` with `args` (which end in the launcher) and waits until the launcher
  // inside reports in; fails with bubblewrap's own words when it cannot. `handed` reach
  // bubblewrap right after the launcher's control socket, in their order.
  static std::expected<std::shared_ptr<Launcher>, std::string> start(const std::string& bwrap,
                                                                     const std::vector<std::string>& args,
                                                                     std::vector<base::UniqueFd> handed);
  Launcher(pid_t pid, base::UniqueFd pidfd, base::UniqueFd control, base::UniqueFd errors);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  // Closing the control socket ends the launcher and the namespace with it; bubblewrap
  // is then reaped, killed when it has not ended within a short grace.
  ~Launcher();

  // One command: its socket and the write ends of its output pipes go to the launcher,
  // the request follows on the socket, the output is read here and handed to `sinks`
  // as it comes. None when the launcher is gone before it took the command. A shell
  // line goes straight to the shell started ahead for it, when there is one, and the
  // request after it (waiting_shell.h).
  std::optional<CommandOutcome> run(std::stop_token stop, const LaunchRequest& request,
                                    const OutputSinks& sinks) const;
  // Starts ahead a shell as the last shell line that ran was started, unless one waits.
  void start_next_shell() const;

  // Ends the namespace now, with the commands running in it and whatever they left
  // running; each such command is answered with `why`.
  void end(std::string why);

 private:
  // Our ends of one command's job: its socket, the read ends of its output pipes, and
  // how much of the request is in the socket already.
  struct JobEnds {
    base::UniqueFd socket;
    base::UniqueFd out;
    base::UniqueFd err;
    std::size_t sent = 0;
  };
  // A shell started ahead: its job, our end of the socket it reads its script from, and
  // the command it was started as.
  struct WaitingShell {
    JobEnds ends;
    base::UniqueFd script;
    base::process::Command command;
  };

  bool hand_over(std::span<const int> fds) const;
  // A new job, with what fits of `message` in its socket before the launcher gets it,
  // and for a shell started ahead the socket of its script in `script`; fails with
  // errno, or 0 when the launcher is gone.
  std::expected<JobEnds, int> open_job(std::string_view message, base::UniqueFd* script = nullptr) const;
  // The shell started ahead, handed `line` and then sent `message`; none when there is
  // none, it was started otherwise, or its job is over.
  std::optional<WaitingShell> take_waiting_shell(const base::process::Command& line, std::string_view message) const;
  // Whether the shell took no line after all, as it stood in another folder.
  static bool moved_away(const WaitingShell& shell, const CommandOutcome& outcome);
  // The job's output to `sinks` and its end, the rest of `outgoing` sent on the way.
  CommandOutcome follow(std::stop_token stop, const LaunchRequest& request, const OutputSinks& sinks, JobEnds ends,
                        std::string_view outgoing) const;
  // Starts a shell as `shell` would start, to wait for the next line, unless one waits.
  void start_waiting_shell(const base::process::Command& shell) const;

  pid_t pid_;
  base::UniqueFd pidfd_;
  base::UniqueFd control_;
  base::UniqueFd errors_;  // bubblewrap's standard error, read only while it starts
  mutable std::mutex waiting_mutex_;  // commands run on many threads; guards the three below
  mutable std::optional<WaitingShell> waiting_;
  mutable std::optional<base::process::Command> last_shell_;  // what the next shell starts as
  std::string ended_because_;  // set by end()
};

}  // namespace tool::shell
