// The runtime both of the tool's daemons share: detaching into a new session, a pid
// file held under an exclusive lock for the daemon's lifetime, a liveness probe and
// stopping by signal.
//
// A daemon is alive exactly while its pid file's lock is held. A pid read from a file
// whose lock is free is stale, and may meanwhile name an unrelated process: it is never
// signalled.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"

namespace tool::runtime {

// Set to "1" in the environment of the detached child.
inline constexpr std::string_view kChildMarkerVariable = "KRCHILD";

struct RuntimeError {
  std::error_code code;
  std::string message;
};

// True when this process is the detached child (the marker is exactly "1").
bool is_detached_child();

// The running program's executable, without the " (deleted)" the kernel appends once
// the file has been replaced (a self-update): the path then names the new binary.
std::expected<std::filesystem::path, RuntimeError> own_executable();

// The arguments this process was started with, after the program name.
std::expected<std::vector<std::string>, RuntimeError> own_arguments();

// Starts this program again with the same arguments as a detached child: in a new
// session, the marker added to the environment, standard input from the null device,
// standard output and error appended to `log_path` (created 0644, its folder 0700).
// Returns the child's pid, not waiting for it; returns 0 without starting anything
// when this process already is the child.
std::expected<pid_t, RuntimeError> daemonize(const std::filesystem::path& log_path);

// The pid a pid file names: its decimal digits, white space trimmed; 0 when the file is
// missing, unreadable or holds anything else.
pid_t read_pid_file(const std::filesystem::path& path);

// The lock proving a daemon alive. Acquiring creates the agent's folders, then locks
// the pid file (created 0644) without waiting and writes this process's pid to it.
// The descriptor is close-on-exec: a self-updating daemon that replaces its image
// releases the lock and takes it again, and no child it starts ever holds it.
class PidLock {
 public:
  static std::expected<PidLock, RuntimeError> acquire(std::string_view agent_id);

  PidLock(PidLock&&) = default;
  PidLock& operator=(PidLock&&) = default;

  const std::filesystem::path& path() const { return path_; }

 private:
  PidLock(base::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::UniqueFd fd_;
  std::filesystem::path path_;
};

enum class DaemonState {
  stopped,  // no pid file, or one naming no pid, with no lock held
  stale,    // the file names a pid but nobody holds its lock
  running,  // a process holds the lock; `pid` is what the file names (0 while it writes)
};

struct DaemonProbe {
  DaemonState state = DaemonState::stopped;
  pid_t pid = 0;
};

// Reads the agent's pid file and tests its lock.
DaemonProbe probe_daemon(std::string_view agent_id);

// Sends `signal` to the agent's daemon only when the probe finds it running under a
// known pid; a daemon that has just vanished is no error. Answers the probe taken
// before signalling, so the caller knows whether anything was sent.
std::expected<DaemonProbe, RuntimeError> signal_daemon(std::string_view agent_id, int signal);

}  // namespace tool::runtime
