/*
 * Starts the program again as a detached background process and keeps one daemon per agent.
 * daemonize() relaunches the same executable with the same arguments and a marker variable; in the
 * relaunched process the marker makes it return 0, and the program goes on as the daemon.
 * PidLock::acquire() takes an exclusive lock on the agent's pid file, and probe_daemon() and
 * signal_daemon() judge by that lock whether a daemon runs, using the number in the file as the
 * target for a signal.
 */
#include "cli/runtime/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/own_executable.h"
#include "base/trim.h"
#include "cli/config/paths.h"

extern char** environ;

namespace tool::runtime {

namespace {

namespace fs = std::filesystem;
using base::UniqueFd;

// A probe holds the lock for a few system calls; a start that meets one tries again
// rather than report a second daemon that is not there.
constexpr int kLockAttempts = 4;
// Four tries have three pauses between them, so a real second daemon is reported after about 15
// ms.
constexpr std::chrono::milliseconds kLockRetryPause{5};

std::unexpected<RuntimeError> failure(int error, std::string message) {
  return std::unexpected(RuntimeError{std::error_code(error, std::system_category()), std::move(message)});
}

std::string reason(int error) { return std::error_code(error, std::system_category()).message(); }

// Gives 0 for whatever is not a plain number: 123 with a line feed is 123, but empty text, 12x, a
// value too large for pid_t and -5 are 0. The first-character test is there for the last, as
// from_chars accepts a minus sign.
pid_t parse_pid(std::string_view text) {
  text = base::trim(text);
  pid_t pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
      end != text.data() + text.size())
    return 0;
  return pid;
}

// A pid file holds a few digits; anything longer is not one.
std::string read_small(int fd) {
  char buffer[64];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string{};
}

// An inherited marker is left out before the new one is added, so the name occurs once and
// getenv() in the child finds this value.
std::vector<std::string> child_environment() {
  const std::string marker = std::string(kChildMarkerVariable) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(marker)) entries.emplace_back(*entry);
  }
  entries.push_back(marker + "1");
  return entries;
}

// The result points into `words`, which must stay alive and unchanged until posix_spawn() has
// returned; the closing null ends the list for it.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  result.reserve(words.size() + 1);
  for (std::string& word : words) result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

// Pairs init with destroy on each way out of daemonize(); copying is barred because two owners
// would destroy the same object twice.
class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

bool is_detached_child() {
  const char* marker = std::getenv(kChildMarkerVariable.data());
  return marker != nullptr && std::string_view(marker) == "1";
}

std::expected<fs::path, RuntimeError> own_executable() {
  auto found = base::own_executable();
  if (!found) return failure(found.error().value(), "find own executable: " + found.error().message());
  return std::move(*found);
}

// The kernel gives the words each ended by a zero byte, so empty arguments survive: prog, run and
// an empty word come back as run and the empty word, the program name being removed.
std::expected<std::vector<std::string>, RuntimeError> own_arguments() {
  const auto read = base::read_file("/proc/self/cmdline");
  if (!read) return failure(read.error().value(), "read /proc/self/cmdline: " + read.error().message());
  const std::string& bytes = *read;
  std::vector<std::string> words;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    words.emplace_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// The starting process gets the child's pid and the relaunched one gets 0. A pid says the program
// was started, not that it took the PidLock.
std::expected<pid_t, RuntimeError> daemonize(const fs::path& log_path) {
  if (is_detached_child()) return 0;

  if (log_path.has_parent_path()) {
    if (auto made = config::make_private_dir(log_path.parent_path()); !made)
      return std::unexpected(RuntimeError{made.error().code, made.error().message});
  }
  UniqueFd log(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!log) return failure(errno, fmt::format("open {}: {}", log_path.native(), reason(errno)));
  // Were this process's own standard streams closed, the log could sit on 0-2 and be
  // replaced by the null device before it is copied to the child's outputs.
  if (log.get() <= 2) {
    UniqueFd moved(::fcntl(log.get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) return failure(errno, fmt::format("open {}: {}", log_path.native(), reason(errno)));
    log = std::move(moved);
  }

  auto executable = own_executable();
  if (!executable) return std::unexpected(executable.error());
  auto arguments = own_arguments();
  if (!arguments) return std::unexpected(arguments.error());

  std::vector<std::string> argv_words{executable->native()};
  argv_words.insert(argv_words.end(), arguments->begin(), arguments->end());
  std::vector<std::string> env_words = child_environment();
  // Taken once both word lists are complete, since a growing vector moves its strings and could
  // leave these pointers dangling.
  std::vector<char*> argv = pointers(argv_words);
  std::vector<char*> envp = pointers(env_words);

  // The child performs these in order: the log must be copied to 1 and 2 before everything from 3
  // up, the log's own descriptor included, is closed.
  SpawnFileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), log.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), log.get(), 2);
  // Whatever a library left open without close-on-exec stays with this process.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // The daemon must hear the signals that stop it even if this process ignores or blocks them.
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &stop_signals);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  // posix_spawn() returns the error number itself and need not set errno.
  if (int error = ::posix_spawn(&child, executable->c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
      error != 0)
    return failure(error, fmt::format("start {}: {}", executable->native(), reason(error)));
  return child;
}

// Does not look at the lock, so the number may belong to a daemon long gone.
pid_t read_pid_file(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return 0;
  return parse_pid(read_small(file.get()));
}

std::expected<PidLock, RuntimeError> PidLock::acquire(std::string_view agent_id) {
  if (auto made = config::ensure_agent_dir(agent_id); !made)
    return std::unexpected(RuntimeError{made.error().code, made.error().message});
  fs::path path = config::pid_file(agent_id);
  // Opened without O_TRUNC, because the file may belong to a running daemon whose pid the refusal
  // below still has to read.
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file) return failure(errno, fmt::format("open {}: {}", path.native(), reason(errno)));

  for (int attempt = 1;; ++attempt) {
    // The kernel drops this lock when the descriptor is closed, a crash included, so a leftover
    // file does not block the next start.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) break;
    const int error = errno;
    if (error != EWOULDBLOCK) return failure(error, fmt::format("lock {}: {}", path.native(), reason(error)));
    if (attempt == kLockAttempts)
      return failure(error, fmt::format("another daemon is running (pid={})", base::trim(read_small(file.get()))));
    std::this_thread::sleep_for(kLockRetryPause);
  }

  const std::string line = fmt::format("{}\n", ::getpid());
  if (::ftruncate(file.get(), 0) != 0) {
    const int error = errno;
    ::flock(file.get(), LOCK_UN);
    return failure(error, fmt::format("truncate {}: {}", path.native(), reason(error)));
  }
  if (::pwrite(file.get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    const int error = errno != 0 ? errno : EIO;
    ::flock(file.get(), LOCK_UN);
    return failure(error, fmt::format("write {}: {}", path.native(), reason(error)));
  }
  return PidLock(std::move(file), std::move(path));
}

DaemonProbe probe_daemon(std::string_view agent_id) {
  UniqueFd file(::open(config::pid_file(agent_id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return {};
  // A shared try-lock: probes never block one another; only the daemon's own exclusive
  // lock makes it fail.
  const bool held = ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  const pid_t pid = parse_pid(read_small(file.get()));
  if (held) return {DaemonState::running, pid};
  // An unheld lock with a number still in the file means a daemon that is gone.
  return {pid > 0 ? DaemonState::stale : DaemonState::stopped, pid};
}

std::expected<DaemonProbe, RuntimeError> signal_daemon(std::string_view agent_id, int signal) {
  const DaemonProbe probe = probe_daemon(agent_id);
  // A held lock with no readable pid can be met between the daemon's truncate and its write. No
  // signal is sent then, as kill() with 0 would reach this process's own group.
  if (probe.state != DaemonState::running || probe.pid < 1) return probe;
  // ESRCH means the process ended after the probe, which counts as success; the returned probe
  // still says running.
  if (::kill(probe.pid, signal) != 0 && errno != ESRCH) {
    const int error = errno;
    const char* name = ::sigabbrev_np(signal);
    return failure(error, fmt::format("kill({}, SIG{}): {}", probe.pid, name != nullptr ? name : "?", reason(error)));
  }
  return probe;
}

}  // namespace tool::runtime
