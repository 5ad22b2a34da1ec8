/*
 * Starts bubblewrap as a child process, waits for a ready word on a control socket, then runs
 * commands through it. Each command gets a job of its own: a socket for the request and the
 * answer, and two pipes for output, whose far ends go over the control socket. One poll loop then
 * sends the request, drains the pipes and waits for the answer. A shell line first tries a shell
 * started ahead and falls back to a new job. Runs on many threads share the waiting shell, the
 * last shell command and the reason for an early end, under one mutex.
 */
#include "cli/shell/confinement/launcher_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/pipe_read.h"
#include "base/utf8.h"
#include "cli/shell/confinement/confinement_launcher.h"
#include "cli/shell/confinement/passed_descriptors.h"
#include "cli/shell/confinement/waiting_shell.h"

namespace tool::shell {

namespace {

using base::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::seconds kEndGrace{2};
// Checked before a read is appended, so the text can pass it by less than one read: 4095 bytes
// held plus 1024 read gives 5119.
constexpr std::size_t kErrorTextLimit = 4096;

std::string launch_error_text(int error) { return std::strerror(error); }

// Descriptors the child gets at fixed numbers must not already sit at any of them.
UniqueFd moved_high(UniqueFd fd, int above = 9) {
  // An empty descriptor comes back empty. With `above` at 5, descriptor 4 is duplicated to 6 or
  // higher and the old one is closed as `fd` goes out of scope.
  if (!fd || fd.get() > above) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, above + 1));
}

UniqueFd pidfd_of(pid_t pid) {
  // A failure gives an empty descriptor: poll skips its negative number, and the destructor then
  // kills without a grace.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

int poll_wait_ms(Clock::time_point deadline) {
  // Rounded up, as 0.4 ms left would otherwise become 0 and make the caller's loop spin until the
  // deadline. A deadline already past gives 0. The cap can wake a caller early, so callers look at
  // the clock again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// bubblewrap's first line of complaint, or how it ended.
std::string why_it_failed(const std::string& errors, std::optional<int> status) {
  const std::string text = base::utf8::decode_lossy(errors);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos) {
    const auto end = text.find('\n', first);
    auto line = text.substr(first, end == std::string::npos ? std::string::npos : end - first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
  }
  if (!status) return "the launcher did not report in";
  if (WIFSIGNALED(*status)) return fmt::format("it ended on signal {}", WTERMSIG(*status));
  return fmt::format("it exited with status {}", WEXITSTATUS(*status));
}

CommandOutcome failed(int error, std::string message) {
  return CommandOutcome(std::unexpect, base::process::Error{base::process::Step::wait,
                                                            std::error_code(error, std::generic_category()),
                                                            std::move(message)});
}

// True when it read something.
bool read_complaint(int fd, std::string& into) {
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  // Text over the limit is still read and thrown away, so that the pipe does not fill up and block
  // the writer.
  if (into.size() < kErrorTextLimit) into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

Launcher::Launcher(pid_t pid, UniqueFd pidfd, UniqueFd control, UniqueFd errors)
    : pid_(pid), pidfd_(std::move(pidfd)), control_(std::move(control)), errors_(std::move(errors)) {}

Launcher::~Launcher() {
  // This must come before the wait below: the launcher leaves only when its control socket closes.
  control_.reset();
  if (pid_ <= 0) return;  // already reaped
  if (pidfd_) {
    pollfd ended{pidfd_.get(), POLLIN, 0};
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(kEndGrace).count();
    while (::poll(&ended, 1, static_cast<int>(grace)) < 0 && errno == EINTR) {
    }
    // No event means the grace ran out or poll failed. The pid cannot have passed to another
    // process, as the child is not reaped until the waitpid below.
    if (ended.revents == 0) ::kill(pid_, SIGKILL);
  } else {
    ::kill(pid_, SIGKILL);
  }
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void Launcher::end(std::string why) {
  {
    // The reason is stored before the shutdown, so that a `follow` whose socket closes because of
    // it finds the reason under the same lock.
    std::lock_guard lock(waiting_mutex_);
    ended_because_ = std::move(why);
  }
  // The launcher leaves once the control socket is shut: the kernel then ends everything
  // in the namespace.
  ::shutdown(control_.get(), SHUT_RDWR);
}

std::expected<std::shared_ptr<Launcher>, std::string> Launcher::start(const std::string& bwrap,
                                                                      const std::vector<std::string>& args,
                                                                      std::vector<UniqueFd> handed) {
  // A descriptor's place in the list below is its number in the child. The control socket is
  // fourth, at 3, so two handed descriptors take 4 and 5, and every source is moved to 6 or above,
  // where placing one cannot overwrite another.
  const int highest_fixed = kLauncherControlFd + static_cast<int>(handed.size());
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(launch_error_text(errno));
  }
  UniqueFd control(pair[0]);
  UniqueFd child_control = moved_high(UniqueFd(pair[1]), highest_fixed);
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(launch_error_text(errno));
  UniqueFd errors(pipe_ends[0]);
  UniqueFd child_errors = moved_high(UniqueFd(pipe_ends[1]), highest_fixed);
  if (!child_control || !child_errors) return std::unexpected(launch_error_text(errno));
  for (auto& fd : handed) {
    fd = moved_high(std::move(fd), highest_fixed);
    if (!fd) return std::unexpected(launch_error_text(errno));
  }

  // stdin and stdout on the null device, standard error kept for the reason it may
  // give, the control socket at the launcher's descriptor, then what bubblewrap reads.
  std::vector<int> descriptors{-1, -1, child_errors.get(), child_control.get()};
  for (const auto& fd : handed) descriptors.push_back(fd.get());
  auto spawned = base::process::spawn_with_descriptors({.program = bwrap, .args = args}, descriptors);
  if (!spawned) return std::unexpected(spawned.error().message);
  const pid_t pid = *spawned;
  // Our copies of the child's ends must go, or the control socket and the error pipe would never
  // show that the other side has closed.
  child_control.reset();
  child_errors.reset();
  handed.clear();
  // From here the object owns the process: an early return below runs the destructor, which ends
  // and reaps it.
  auto launcher = std::make_shared<Launcher>(pid, pidfd_of(pid), std::move(control), std::move(errors));

  std::string complaint;
  std::optional<int> status;
  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    pollfd fds[3] = {{launcher->control_.get(), POLLIN, 0},
                     {launcher->errors_.get(), POLLIN, 0},
                     {launcher->pidfd_.get(), POLLIN, 0}};
    if (::poll(fds, 3, poll_wait_ms(deadline)) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(launch_error_text(errno));
    }
    // Read ahead of the checks that leave the loop, so a complaint that arrives together with the
    // end is not lost.
    if (fds[1].revents != 0) read_complaint(launcher->errors_.get(), complaint);
    if (fds[0].revents != 0) {
      char word = 0;
      const ssize_t got = ::recv(launcher->control_.get(), &word, 1, MSG_DONTWAIT);
      if (got == 1 && word == kLauncherReady) return launcher;
      // Zero means the other end is closed. Any other word, or nothing to read yet, leaves the
      // loop running until the deadline.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    // Looked at last, so a ready word that came in the same round still counts.
    if (fds[2].revents != 0) break;
  }
  // It did not come up: what bubblewrap said, once it has said all of it.
  launcher->control_.reset();
  pollfd ended{launcher->pidfd_.get(), POLLIN, 0};
  if (::poll(&ended, 1, 1000) == 1) {
    int raw = 0;
    // Once reaped here, the pid may be given to another process; the -1 keeps the destructor from
    // killing or waiting for it.
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
      status = raw;
      launcher->pidfd_.reset();
      launcher->pid_ = -1;
    }
  }
  ::fcntl(launcher->errors_.get(), F_SETFL, O_NONBLOCK);
  // The pipe no longer blocks, so this stops when it is empty even if a process still holds the
  // write end.
  while (complaint.size() < kErrorTextLimit && read_complaint(launcher->errors_.get(), complaint)) {
  }
  return std::unexpected(why_it_failed(complaint, status));
}

bool Launcher::hand_over(std::span<const int> fds) const { return send_with_descriptors(control_.get(), "C", fds); }

std::expected<Launcher::JobEnds, int> Launcher::open_job(std::string_view message, UniqueFd* script) const {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return std::unexpected(errno);
  JobEnds ends{.socket = UniqueFd(pair[0])};
  UniqueFd theirs(pair[1]);
  int out_ends[2];
  int err_ends[2];
  if (::pipe2(out_ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errno);
  ends.out = UniqueFd(out_ends[0]);
  UniqueFd out_write(out_ends[1]);
  if (::pipe2(err_ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errno);
  ends.err = UniqueFd(err_ends[0]);
  UniqueFd err_write(err_ends[1]);
  // The command's ends block, as a program expects of its standard streams.
  for (const int fd : {out_write.get(), err_write.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The order is part of the message: job socket, standard output, standard error, then the script
  // socket if there is one.
  std::vector<int> handed{theirs.get(), out_write.get(), err_write.get()};
  UniqueFd script_theirs;
  if (script != nullptr) {
    int script_pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, script_pair) != 0) return std::unexpected(errno);
    *script = UniqueFd(script_pair[0]);
    script_theirs = UniqueFd(script_pair[1]);
    handed.push_back(script_theirs.get());
  }
  // The request waits in the socket before the launcher even sees it: it can start the
  // command on the same wake-up that brings the socket.
  if (const ssize_t sent = ::send(ends.socket.get(), message.data(), message.size(), MSG_NOSIGNAL); sent > 0) {
    // Stays 0 when nothing could be sent; `follow` sends whatever is left.
    ends.sent = static_cast<std::size_t>(sent);
  }
  // 0 is no errno value, so `run` can tell a launcher that is gone from a failure on this side. On
  // return our copies of the handed ends close, which lets the pipes reach their end once the last
  // writer is gone.
  if (!hand_over(handed)) return std::unexpected(0);
  return ends;
}

std::optional<Launcher::WaitingShell> Launcher::take_waiting_shell(const base::process::Command& line,
                                                                   std::string_view message) const {
  std::optional<WaitingShell> shell;
  {
    // Taken out under the lock, so two threads cannot hand their lines to the same shell.
    std::lock_guard lock(waiting_mutex_);
    shell.swap(waiting_);
  }
  // One left over is dropped: closing its sockets ends it.
  if (!shell || !can_take_script(shell->command, line)) return std::nullopt;
  // Anything on its socket already (the launcher's word that it could not start it)
  // means the job is over: the line then goes to a job of its own.
  pollfd over{shell->ends.socket.get(), POLLIN, 0};
  if (::poll(&over, 1, 0) != 0) return std::nullopt;
  // Straight to the shell, not by way of the launcher, which learns of it by the request
  // after. The shell reads no script until all of it is there, so one cut short (or sent
  // to a shell that ended) runs none of it.
  const std::string feed = script_feed(line);
  // The script socket blocks by default, so MSG_DONTWAIT keeps a script larger than its buffer
  // from stalling here. A short send counts as failure, and returning closes the shell's sockets.
  if (::send(shell->script.get(), feed.data(), feed.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
      static_cast<ssize_t>(feed.size())) {
    return std::nullopt;
  }
  // The line is the shell's now: what becomes of the request is this job's answer.
  const ssize_t sent = ::send(shell->ends.socket.get(), message.data(), message.size(), MSG_NOSIGNAL);
  // A failed send must not return none: the shell may be running the line already, and `run` would
  // start it a second time.
  shell->ends.sent = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  return shell;
}

void Launcher::start_waiting_shell(const base::process::Command& shell) const {
  {
    std::lock_guard lock(waiting_mutex_);
    if (waiting_) return;
  }
  WaitingShell waiting{.command = waiting_for_its_script(shell)};
  const std::string message = framed(encode_request({.command = waiting.command, .ahead = true}));
  auto ends = open_job(message, &waiting.script);
  // The whole request must be in the socket by now, as no `follow` runs for a waiting shell to
  // send the rest.
  if (!ends || ends->sent != message.size()) return;
  waiting.ends = std::move(*ends);
  std::lock_guard lock(waiting_mutex_);
  // Checked again because the lock was free while the job opened. If another thread was first,
  // this shell is dropped and its sockets close.
  if (!waiting_) waiting_ = std::move(waiting);
}

void Launcher::start_next_shell() const {
  std::optional<base::process::Command> shell;
  {
    std::lock_guard lock(waiting_mutex_);
    // The swap empties `last_shell_`, so a second call with no shell line finished in between
    // starts nothing.
    shell.swap(last_shell_);
  }
  // Called with the lock released, as `start_waiting_shell` takes the same mutex, which is not
  // recursive.
  if (shell) start_waiting_shell(*shell);
}

std::optional<CommandOutcome> Launcher::run(std::stop_token stop, const LaunchRequest& request,
                                            const OutputSinks& sinks) const {
  const std::string outgoing = framed(encode_request(request));
  const bool shell_line = runs_a_script(request.command);
  std::optional<CommandOutcome> outcome;
  if (auto handed = shell_line ? take_waiting_shell(request.command, outgoing) : std::nullopt) {
    if (sinks.under_way) sinks.under_way();
    outcome = follow(stop, request, sinks, std::move(handed->ends), outgoing);
    // The shell did not run the line, so clearing the outcome sends it through a job of its own
    // below.
    if (moved_away(*handed, *outcome)) outcome.reset();
  }
  if (!outcome) {
    auto opened = open_job(outgoing);
    if (!opened && opened.error() == 0) return std::nullopt;
    if (!opened) return failed(opened.error(), launch_error_text(opened.error()));
    if (sinks.under_way) sinks.under_way();
    outcome = follow(stop, request, sinks, std::move(*opened), outgoing);
  }
  // Remembered whenever the command gave a status, a failing one too, but not after an error in
  // running it.
  if (shell_line && *outcome) {
    std::lock_guard lock(waiting_mutex_);
    last_shell_ = request.command;
  }
  return outcome;
}

bool Launcher::moved_away(const WaitingShell& shell, const CommandOutcome& outcome) {
  // A command can exit with 125 itself, so the status alone proves nothing; the word on the script
  // socket decides.
  if (!outcome || outcome->status.code != 125 || outcome->status.signal != 0) return false;
  char word[16];
  const ssize_t got = ::recv(shell.script.get(), word, sizeof word, MSG_DONTWAIT);
  return got > 0 && std::string_view(word, static_cast<std::size_t>(got)) == kWaitingShellMoved;
}

CommandOutcome Launcher::follow(std::stop_token stop, const LaunchRequest& request, const OutputSinks& sinks,
                                JobEnds ends, std::string_view outgoing) const {
  UniqueFd socket = std::move(ends.socket);
  UniqueFd out = std::move(ends.out);
  UniqueFd err = std::move(ends.err);
  // With 10000 bytes to send and 4000 already in the socket, this starts at byte 4000. It is a
  // view, so the caller's string must outlive the loop.
  std::string_view pending = outgoing.substr(ends.sent);

  // Declared before the callback, so it is destroyed after it: the callback cannot write to a
  // closed descriptor.
  UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_fd) return failed(errno, launch_error_text(errno));
  // The stop's callback may run on any thread; it only wakes the loop.
  std::stop_callback on_stop(stop, [fd = stop_fd.get()] {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  });

  std::string answer;
  base::process::Finished finished;
  std::optional<LaunchEnd> end;
  std::optional<Clock::time_point> abandon_at;  // pipes a left-behind process holds are read this long
  std::optional<Clock::time_point> give_up_at;  // after a stop
  // The other side gets the drain grace plus two seconds to answer: a grace of 1 s gives up 3 s
  // after the stop.
  const auto after_stop = request.limits.drain_grace + kEndGrace;
  char buffer[64 * 1024];
  for (;;) {
    const auto now = Clock::now();
    // The answer alone is not enough, as output may still be in the pipes; both must have closed
    // as well.
    if (end && !out && !err) break;
    if (end && now >= *abandon_at) {
      // A process the command left behind holds the pipes: what the command wrote before
      // it ended is still taken.
      base::read_buffered(out, buffer, sinks.out);
      base::read_buffered(err, buffer, sinks.err);
      break;
    }
    if (give_up_at && now >= *give_up_at) return failed(ETIMEDOUT, "the command did not end after the stop");
    // POLLOUT is asked for only while bytes are pending, since a writable socket would otherwise
    // wake the loop at once each time.
    const short socket_events = end ? 0 : static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT));
    // Poll skips negative descriptors, which is how finished sources are left out. The stop
    // counter is never read and stays readable, so its slot is switched off after the first
    // wake-up.
    pollfd fds[4] = {{end ? -1 : socket.get(), socket_events, 0},
                     {out.get(), POLLIN, 0},
                     {err.get(), POLLIN, 0},
                     {give_up_at ? -1 : stop_fd.get(), POLLIN, 0}};
    std::optional<Clock::time_point> next = abandon_at;
    if (give_up_at && (!next || *give_up_at < *next)) next = give_up_at;
    // Waits for the nearer of the two deadlines, or without limit while the command has neither
    // ended nor been stopped.
    if (::poll(fds, 4, next ? poll_wait_ms(*next) : -1) < 0) {
      if (errno == EINTR) continue;
      return failed(errno, launch_error_text(errno));
    }
    if (fds[1].revents != 0) base::read_available(out, buffer, sinks.out);
    if (fds[2].revents != 0) base::read_available(err, buffer, sinks.err);
    if (fds[3].revents != 0) {
      ::shutdown(socket.get(), SHUT_WR);
      // Only the write side was shut, so the answer can still arrive within this time.
      give_up_at = Clock::now() + after_stop;
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      const ssize_t sent = ::send(socket.get(), pending.data(), pending.size(), MSG_NOSIGNAL);
      if (sent > 0) pending.remove_prefix(static_cast<std::size_t>(sent));
      // A broken send is not reported here: the rest is dropped, and the read side brings the
      // answer or the close that settles the outcome.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) pending = {};
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
      if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        // A close after a whole answer is normal. Without one the job was cut off, and the reason
        // given to `end` is used if there is one.
        if (!unframed(answer)) {
          std::lock_guard lock(waiting_mutex_);
          return failed(ECHILD, ended_because_.empty() ? "the command namespace ended before the command did"
                                                       : ended_because_);
        }
      }
      if (const auto whole = unframed(answer)) {
        auto decoded = decode_end(*whole);
        if (!decoded) return failed(EPROTO, "unreadable answer from the command namespace: " + decoded.error());
        // The answer was readable but carries an error instead of a status, which is passed on
        // unchanged.
        if (!*decoded) return CommandOutcome(std::unexpect, std::move(decoded->error()));
        // Setting the end also starts the drain time, so `abandon_at` has a value whenever `end`
        // has one.
        end = std::move(*decoded);
        abandon_at = Clock::now() + request.limits.drain_grace;
      }
    }
  }
  // The loop is left by break only once `end` is set, and an answer with an error has already
  // returned, so both dereferences hold.
  finished.status = **end;
  return CommandOutcome(std::move(finished));
}

}  // namespace tool::shell
