#include "base/process.h"

#include "base/command_texts.h"
#include "base/internal/left_running.h"
#include "base/pipe_read.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <thread>

extern char** environ;

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t stream_read_size = 4096;
constexpr std::size_t collect_read_size = 64 * 1024;
constexpr std::size_t stdin_write_size = 64 * 1024;
// Without a pidfd, the end of the child is noticed by checking this often.
constexpr std::chrono::milliseconds exit_check_interval{10};

std::unexpected<Error> failure(Step step, int error) {
  const std::error_code code(error, std::generic_category());
  return std::unexpected(Error{step, code, code.message()});
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Keeps pipe ends off 0-2: were one of those closed in this process, a pipe end could
// land there and then be mistaken for the child's own standard stream.
std::expected<UniqueFd, int> above_standard_streams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(errno);
  return UniqueFd(moved);
}

// The end this process keeps is made non-blocking; the child's end stays blocking.
std::expected<Pipe, int> make_pipe(bool nonblocking_read) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto read_fd = above_standard_streams(std::move(read_end));
  if (!read_fd) return std::unexpected(read_fd.error());
  auto write_fd = above_standard_streams(std::move(write_end));
  if (!write_fd) return std::unexpected(write_fd.error());
  const int ours = nonblocking_read ? read_fd->get() : write_fd->get();
  if (::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  return Pipe{std::move(*read_fd), std::move(*write_fd)};
}

UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
  (void)pid;
  return UniqueFd();
}

class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// Hands an unreaped child to a thread that waits for it, so an abandoned wait never
// leaves a zombie behind.
void reap_in_background(pid_t pid) noexcept {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

// The started child; the destructor makes sure it is reaped on every path.
class Child {
 public:
  Child(pid_t pid, bool own_group) : pid_(pid), own_group_(own_group), pidfd_(open_pidfd(pid)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) reap_in_background(pid_);
  }

  pid_t pid() const { return pid_; }
  bool own_group() const { return own_group_; }

  // Hands the unreaped child over to a watcher (left_running.h); this one lets it be.
  void leave_running(UniqueFd out, UniqueFd err) {
    reaped_ = true;
    internal::leave_running({pid_, own_group_, std::move(pidfd_), std::move(out), std::move(err)});
  }
  const UniqueFd& pidfd() const { return pidfd_; }
  bool reaped() const { return reaped_; }

  // Only called before the reap, while the pid (and the group id it names) cannot have
  // been reused.
  void signal(int sig) const { ::kill(own_group_ ? -pid_ : pid_, sig); }

  // True once the child has ended; it is left unreaped so it can still be signalled.
  bool has_ended() const {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return errno != EINTR;  // ECHILD: nothing left to wait for; reap() reports it
    }
    return info.si_pid == pid_;
  }

  std::expected<int, int> reap() {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done < 0) {
      // The child is gone either way (ECHILD); there is nothing left to hand over.
      reaped_ = true;
      return std::unexpected(errno);
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  bool own_group_;
  UniqueFd pidfd_;
  bool reaped_ = false;
};

// A write to a pipe whose reader is gone raises SIGPIPE, whose default ends this
// process. Blocking it for the write turns it into EPIPE; a SIGPIPE that the write left
// pending is then taken back so it cannot fire later.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  const ssize_t written = ::write(fd, data, size);
  const int write_error = errno;

  if (written < 0 && write_error == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = write_error;
  return written;
}

// A pipe of the child's output and where its bytes go; its read closes it at its end or
// on a read error (the wait decides the result, a broken output pipe alone does not).
struct OutputPipe {
  UniqueFd fd;
  PipeSink sink;
  std::size_t read_size = 0;
};

// Pieces go to `on_piece`, or without one are collected in `collected`.
OutputPipe output_pipe(UniqueFd fd, const PipeSink& on_piece, std::string& collected) {
  if (on_piece) return OutputPipe{std::move(fd), on_piece, stream_read_size};
  return OutputPipe{std::move(fd), [&collected](std::string_view piece) { collected.append(piece); }, collect_read_size};
}

ExitStatus decode_status(int status, bool timed_out) {
  ExitStatus result;
  result.timed_out = timed_out;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The child's descriptor i is descriptors[i], or the null device for -1; it gets no
// other descriptor of this process.
std::expected<pid_t, int> start(const Command& command, const std::vector<int>& descriptors) {
  if (!startable(command, descriptors)) return std::unexpected(EINVAL);
  const int count = static_cast<int>(descriptors.size());

  SpawnSetup setup;
  if (!setup.ok()) return std::unexpected(ENOMEM);
  auto* actions = setup.actions();
  int rc = 0;
  for (int target = 0; rc == 0 && target < count; ++target) {
    const int fd = descriptors[static_cast<std::size_t>(target)];
    rc = fd >= 0 ? ::posix_spawn_file_actions_adddup2(actions, fd, target)
                 : ::posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                      target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // Descriptors opened elsewhere in this process without O_CLOEXEC stay ours.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions, count);
  if (rc == 0 && command.working_dir) {
    rc = ::posix_spawn_file_actions_addchdir_np(actions, command.working_dir->c_str());
  }
  if (rc != 0) return std::unexpected(rc);

  // The child starts with no signal blocked and every signal at its default, whatever
  // this process ignores (SIGPIPE most of all).
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (command.own_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  auto* attr = setup.attr();
  rc = ::posix_spawnattr_setflags(attr, flags);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr, &all);
  if (rc == 0 && command.own_process_group) rc = ::posix_spawnattr_setpgroup(attr, 0);
  if (rc != 0) return std::unexpected(rc);

  auto argv_texts = argument_texts(command);
  auto argv = pointers_to(argv_texts);
  std::vector<std::string> env_texts;
  char** envp = environ;
  std::vector<char*> env_pointers;
  if (!command.env.empty() || !command.unset_env.empty()) {
    env_texts = merged_environment(command.env, command.unset_env);
    env_pointers = pointers_to(env_texts);
    envp = env_pointers.data();
  }

  pid_t pid = 0;
  rc = ::posix_spawnp(&pid, command.program.c_str(), actions, attr, argv.data(), envp);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

class Runner {
 public:
  Runner(const Limits& limits, std::function<void(std::string_view)> on_stdout,
         std::function<void(std::string_view)> on_stderr)
      : limits_(limits), on_stdout_(std::move(on_stdout)), on_stderr_(std::move(on_stderr)) {}

  std::expected<Finished, Error> execute(const Command& command,
                                         const std::function<void(pid_t)>& on_start) {
    std::optional<Pipe> input;
    if (command.stdin_data) {
      auto made = make_pipe(/*nonblocking_read=*/false);
      if (!made) return failure(Step::start, made.error());
      input = std::move(*made);
    }
    auto out = make_pipe(/*nonblocking_read=*/true);
    if (!out) return failure(Step::start, out.error());
    auto err = make_pipe(/*nonblocking_read=*/true);
    if (!err) return failure(Step::start, err.error());

    const auto started_at = Clock::now();
    auto pid = start(command, {input ? input->read.get() : -1, out->write.get(), err->write.get()});
    if (!pid) return failure(Step::start, pid.error());
    Child child(*pid, command.own_process_group);

    // Only the child holds these ends now, so its exit (and its descendants') ends
    // our reads.
    out->write.reset();
    err->write.reset();
    if (input) {
      input->read.reset();
      stdin_ = std::move(input->write);
      stdin_data_ = *command.stdin_data;
      if (stdin_data_.empty()) stdin_.reset();
    }
    stdout_ = output_pipe(std::move(out->read), on_stdout_, result_.stdout_bytes);
    stderr_ = output_pipe(std::move(err->read), on_stderr_, result_.stderr_bytes);
    if (limits_.time_limit) term_at_ = started_at + *limits_.time_limit;
    if (limits_.stop.stop_possible()) watch_stop();

    if (on_start) on_start(child.pid());
    if (auto looped = loop(child); !looped) return std::unexpected(looped.error());
    return std::move(result_);
  }

 private:
  std::expected<void, Error> loop(Child& child) {
    std::string buffer(std::max(stdout_.read_size, stderr_.read_size), '\0');
    const auto read_once = [&buffer](OutputPipe& pipe) {
      read_available(pipe.fd, std::span(buffer).first(pipe.read_size), pipe.sink);
    };
    while (!child.reaped() || stdout_.fd.is_open() || stderr_.fd.is_open()) {
      const auto now = Clock::now();
      if (!child.reaped()) {
        enforce_time_limit(child, now);
        if (result_.status.left_running) {
          stdin_.reset();
          child.leave_running(std::move(stdout_.fd), std::move(stderr_.fd));
          return {};
        }
      } else if (now >= abandon_at_) {
        // A process the child left behind holds the pipes: what the child wrote before
        // it ended is still taken, then reading stops.
        for (OutputPipe* pipe : {&stdout_, &stderr_}) {
          read_buffered(pipe->fd, std::span(buffer).first(pipe->read_size), pipe->sink);
        }
        break;
      }

      std::vector<pollfd> fds;
      // A closed descriptor is -1, which poll skips; the indexes below stay fixed.
      const auto watch = [&fds](int fd, short events) { fds.push_back(pollfd{fd, events, 0}); };
      watch(stdout_.fd.get(), POLLIN);
      watch(stderr_.fd.get(), POLLIN);
      watch(stdin_.get(), POLLOUT);
      watch(child.reaped() ? -1 : child.pidfd().get(), POLLIN);
      watch(child.reaped() ? -1 : stop_fd_.get(), POLLIN);

      const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(child, now));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return failure(Step::io, errno);
      }
      if (fds[0].revents != 0) read_once(stdout_);
      if (fds[1].revents != 0) read_once(stderr_);
      if (fds[2].revents != 0) feed_stdin();
      if (fds[4].revents != 0) stop_child(child, Clock::now());
      if (!child.reaped() && (fds[3].revents != 0 || !child.pidfd().is_open()) &&
          child.has_ended()) {
        if (auto reaped = finish(child); !reaped) return reaped;
      }
    }
    return {};
  }

  void enforce_time_limit(const Child& child, Clock::time_point now) {
    if (term_at_ && now >= *term_at_ && limits_.leave_running_at_limit) {
      result_.status.timed_out = true;
      result_.status.left_running = true;
      return;
    }
    if (term_at_ && now >= *term_at_) {
      child.signal(SIGTERM);
      result_.status.timed_out = true;
      term_at_.reset();
      kill_at_ = now + limits_.kill_grace;
    }
    if (kill_at_ && now >= *kill_at_) {
      child.signal(SIGKILL);
      kill_at_.reset();
    }
  }

  // The stop's callback may run on any thread; it only wakes the loop.
  void watch_stop() {
    stop_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_fd_) return;
    stop_callback_.emplace(limits_.stop, [fd = stop_fd_.get()] {
      const std::uint64_t one = 1;
      (void)!::write(fd, &one, sizeof one);
    });
  }

  void stop_child(const Child& child, Clock::time_point now) {
    stop_callback_.reset();  // before its descriptor goes: one stop is enough
    stop_fd_.reset();
    child.signal(SIGTERM);
    result_.status.stopped = true;
    term_at_.reset();
    if (!kill_at_) kill_at_ = now + limits_.kill_grace;
  }

  std::expected<void, Error> finish(Child& child) {
    // What a timed-out or stopped child started goes with it, and on request what a child
    // that ended by itself left behind; the group id is still safe to use because its
    // leader is not reaped yet.
    if (result_.status.timed_out || result_.status.stopped || (limits_.end_group_at_exit && child.own_group())) {
      child.signal(SIGKILL);
    }
    stop_callback_.reset();
    auto status = child.reap();
    if (!status) return failure(Step::wait, status.error());
    const bool stopped = result_.status.stopped;
    result_.status = decode_status(*status, result_.status.timed_out);
    result_.status.stopped = stopped;
    stdin_.reset();
    abandon_at_ = Clock::now() + limits_.drain_grace;
    return {};
  }

  int poll_timeout_ms(const Child& child, Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](std::optional<Clock::time_point> at) {
      if (at && (!next || *at < *next)) next = at;
    };
    if (child.reaped()) {
      consider(abandon_at_);
    } else {
      consider(term_at_);
      consider(kill_at_);
      if (!child.pidfd().is_open()) consider(now + exit_check_interval);
    }
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
  }

  void feed_stdin() {
    const std::size_t size = std::min(stdin_data_.size() - stdin_written_, stdin_write_size);
    const ssize_t written = write_without_sigpipe(stdin_.get(), stdin_data_.data() + stdin_written_, size);
    if (written < 0) {
      // A child that stops reading (EPIPE) simply gets no more input.
      if (errno != EAGAIN && errno != EINTR) stdin_.reset();
      return;
    }
    stdin_written_ += static_cast<std::size_t>(written);
    if (stdin_written_ == stdin_data_.size()) stdin_.reset();
  }

  const Limits& limits_;
  std::function<void(std::string_view)> on_stdout_;
  std::function<void(std::string_view)> on_stderr_;
  UniqueFd stop_fd_;
  std::optional<std::stop_callback<std::function<void()>>> stop_callback_;
  Finished result_;
  OutputPipe stdout_;
  OutputPipe stderr_;
  UniqueFd stdin_;
  std::string_view stdin_data_;
  std::size_t stdin_written_ = 0;
  std::optional<Clock::time_point> term_at_;
  std::optional<Clock::time_point> kill_at_;
  Clock::time_point abandon_at_;
};

}  // namespace

std::expected<PipedChild, Error> spawn_piped(const Command& command) {
  if (command.stdin_data) return failure(Step::start, EINVAL);
  auto input = make_pipe(/*nonblocking_read=*/false);
  if (!input) return failure(Step::start, input.error());
  auto out = make_pipe(/*nonblocking_read=*/true);
  if (!out) return failure(Step::start, out.error());
  auto err = make_pipe(/*nonblocking_read=*/true);
  if (!err) return failure(Step::start, err.error());
  auto pid = start(command, {input->read.get(), out->write.get(), err->write.get()});
  if (!pid) return failure(Step::start, pid.error());
  return PipedChild{*pid, std::move(input->write), std::move(out->read), std::move(err->read)};
}

std::expected<pid_t, Error> spawn_quiet(const Command& command) {
  if (command.stdin_data) return failure(Step::start, EINVAL);
  auto pid = start(command, {-1, -1, -1});
  if (!pid) return failure(Step::start, pid.error());
  return *pid;
}

std::expected<pid_t, Error> spawn_with_descriptors(const Command& command, const std::vector<int>& descriptors) {
  if (command.stdin_data) return failure(Step::start, EINVAL);
  auto pid = start(command, descriptors);
  if (!pid) return failure(Step::start, pid.error());
  return *pid;
}

std::expected<Finished, Error> run(const Command& command, const Limits& limits) {
  return Runner(limits, nullptr, nullptr).execute(command, nullptr);
}

std::expected<Finished, Error> stream(const Command& command, const StreamCallbacks& callbacks,
                                      const Limits& limits) {
  // A caller without a piece callback still gets its pieces dropped, not collected.
  auto on_stdout = callbacks.on_stdout ? callbacks.on_stdout : [](std::string_view) {};
  return Runner(limits, std::move(on_stdout), callbacks.on_stderr).execute(command, callbacks.on_start);
}

std::string output_text(const Finished& finished) {
  std::string text = utf8::decode_lossy(finished.stdout_bytes);
  if (finished.stderr_bytes.empty()) return text;
  if (!text.empty()) text.push_back('\n');
  text += utf8::decode_lossy(finished.stderr_bytes);
  return text;
}

}  // namespace base::process
