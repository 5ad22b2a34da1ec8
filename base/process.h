// Child processes without a shell: the program and its arguments go to the kernel as
// given. Standard output and standard error are piped and drained together with the
// feeding of standard input and the wait, in one poll loop, so no pipe can fill up and
// stall either side. The calls block; run them off any thread that must stay live.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace base::process {

struct Command {
  // An absolute or relative path starts that file; a bare name is looked up in PATH.
  std::string program;
  std::vector<std::string> args;  // without the program name
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Taken out of the inherited environment (an entry of `env` still sets its name).
  std::vector<std::string> unset_env;
  std::optional<std::filesystem::path> working_dir;  // inherited when absent
  // Fed to the child's standard input; the null device when absent. Secrets and
  // free text travel here, never in `args`.
  std::optional<std::string> stdin_data;
  // Puts the child at the head of its own process group, so a time limit (and anyone
  // stopping it) reaches what it starts as well.
  bool own_process_group = true;
};

struct Limits {
  // Wall-clock bound on the child; unbounded when absent. When it passes, the group
  // (or the child alone without a group of its own) gets SIGTERM, then SIGKILL once
  // `kill_grace` has passed too.
  std::optional<std::chrono::milliseconds> time_limit;
  std::chrono::milliseconds kill_grace{2000};
  // After the child has ended, how long its pipes are still read when a process it
  // left behind holds them open; then they are abandoned.
  std::chrono::milliseconds drain_grace{250};
  // A stop requested here (from any thread) ends the child as a passing time limit does.
  std::stop_token stop;
  // When the child ends on its own, whatever is left in its process group is killed too
  // (a program that leaves helpers behind). Only with `own_process_group`.
  bool end_group_at_exit = false;
  // A time limit that only stops the waiting: when it passes the call answers (timed_out
  // and left_running set) with what was read so far, and the child runs on. A thread of
  // its own then reads and drops its output, so no pipe fills, and reaps it when it
  // ends; end_left_running() (quitting) still ends it with its group.
  bool leave_running_at_limit = false;
};

struct ExitStatus {
  int code = 0;    // exit status of a normal end (0 when ended by a signal)
  int signal = 0;  // terminating signal, 0 for a normal end
  bool timed_out = false;  // the time limit had passed and the child was signalled
  bool stopped = false;    // a stop was requested and the child was signalled
  bool left_running = false;  // the limit only stopped the waiting: the child still runs

  bool success() const { return signal == 0 && code == 0; }
};

struct Finished {
  ExitStatus status;
  std::string stdout_bytes;  // empty in streaming mode: the pieces went to the callback
  std::string stderr_bytes;
};

enum class Step { start, io, wait };

struct Error {
  Step step;
  std::error_code code;
  std::string message;  // the operating system's text for `code`
};

// Runs `command` to its end and collects both outputs.
std::expected<Finished, Error> run(const Command& command, const Limits& limits = {});

struct StreamCallbacks {
  // Called once, right after the start and before any `on_stdout`.
  std::function<void(pid_t)> on_start;
  // One call per read of standard output that returned bytes (at most 4096 of them);
  // pieces are raw bytes and may split a character. While it runs, nothing is read.
  std::function<void(std::string_view)> on_stdout;
  // When set, standard error is handed over the same way instead of being collected.
  std::function<void(std::string_view)> on_stderr;
};

// Runs `command` to its end, handing standard output over as it arrives; standard
// error is collected into the result unless `on_stderr` takes it.
std::expected<Finished, Error> stream(const Command& command, const StreamCallbacks& callbacks,
                                      const Limits& limits = {});

// A child that keeps running beside the caller and is spoken to over its standard
// streams (a local server). The caller's three ends are non-blocking: it polls them,
// signals the child's group and reaps the child (waitpid) itself. `stdin_data` must be
// absent: standard input is the pipe.
struct PipedChild {
  pid_t pid = -1;
  UniqueFd stdin_fd;   // write end
  UniqueFd stdout_fd;  // read end
  UniqueFd stderr_fd;  // read end
};

std::expected<PipedChild, Error> spawn_piped(const Command& command);

// A child that keeps running beside the caller with all three standard streams on the
// null device (a program with a window of its own). The caller signals its group and
// reaps it. `stdin_data` must be absent.
std::expected<pid_t, Error> spawn_quiet(const Command& command);

// A child that keeps running beside the caller with `descriptors[i]` as its descriptor
// i (-1 there: the null device) and no other descriptor of this process: a launcher
// handed its socket, a command writing into pipes another process reads. None of them
// may be below `descriptors.size()`. The caller signals its group and reaps it.
// `stdin_data` must be absent.
std::expected<pid_t, Error> spawn_with_descriptors(const Command& command, const std::vector<int>& descriptors);

// Ends every child a time limit left running: SIGTERM to each group, SIGKILL to those
// still there once half of `limit` has passed, and waits at most `limit` for all of them
// to be reaped. From the first call on, a child left running later is ended at once.
// True when none is left.
bool end_left_running(std::chrono::milliseconds limit);

// What a finished child printed as one text: standard output, then, when standard error
// is not empty, a line feed (only after a non-empty standard output) and standard error;
// both decoded as UTF-8 with invalid bytes replaced.
std::string output_text(const Finished& finished);

}  // namespace base::process
