#include "cli/shell/confinement/confinement_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "cli/shell/confinement/command_bounds.h"
#include "cli/shell/confinement/confinement_wire.h"
#include "cli/shell/confinement/group_run.h"
#include "cli/shell/confinement/launcher_bounds.h"
#include "cli/shell/confinement/namespace_processes.h"
#include "cli/shell/confinement/passed_descriptors.h"
#include "cli/shell/confinement/reaping_spawn.h"
#include "cli/shell/confinement/repository_holds.h"
#include "cli/shell/confinement/waiting_shell.h"

namespace tool::shell {

namespace {

using base::UniqueFd;
using Clock = std::chrono::steady_clock;

// How often the namespace's processes are counted while a command runs.
constexpr std::chrono::milliseconds kCountPeriod{200};

struct Job {
  UniqueFd socket;
  UniqueFd out;  // the daemon's pipes, held until the command starts
  UniqueFd err;
  // The socket a shell started ahead reads its script from, which the daemon writes
  // into itself (waiting_shell.h); held until the shell starts.
  UniqueFd script;
  std::string received;
  pid_t pid = -1;
  // A shell started ahead, until the request of the line the daemon handed it. The
  // shell may be done with the line before its request is read: its end is kept here
  // and answered then. A shell that never started leaves why.
  bool waiting = false;
  std::optional<int> ended_waiting;  // its wait status
  std::string start_failure;
  std::optional<Clock::time_point> term_at;
  std::optional<Clock::time_point> kill_at;
  std::chrono::milliseconds kill_grace{};
  bool timed_out = false;
  bool stopped = false;
  bool done = false;
  std::optional<std::string> ended_because;  // answered in place of its exit status

  // Only while `pid` is not reaped, so the group id cannot have been reused.
  void signal_group(int sig) const { ::kill(-pid, sig); }
  // Whether the socket brings a request now; otherwise it only ever closes or shuts
  // down, which stops the command.
  bool awaits_request() const { return pid < 0 || waiting; }
  bool runs_a_command() const { return pid > 0 && !waiting && !done; }
};

void answer_job(Job& job, const LaunchEnd& end) {
  // A few dozen bytes into an empty socket: they fit at once, or the daemon is gone.
  const std::string message = framed(encode_end(end));
  (void)::send(job.socket.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  job.done = true;
}

void fail_job(Job& job, int error, std::string message) {
  answer_job(job, LaunchEnd(std::unexpect, base::process::Error{base::process::Step::start,
                                                           std::error_code(error, std::generic_category()),
                                                           std::move(message)}));
}

void arm_limits(Job& job, const base::process::Limits& limits) {
  if (limits.time_limit) job.term_at = Clock::now() + *limits.time_limit;
  job.kill_grace = limits.kill_grace;
}

// The shell waits on its script from here on.
void start_waiting(Job& job, base::process::Command shell) {
  if (!runs_a_script(shell) || !job.script) {
    return fail_job(job, EINVAL, "only a shell, with the socket of its script, can be started ahead");
  }
  job.waiting = true;
  // Its script socket becomes its descriptor 3, where the script reads it.
  auto pid = spawn_reaping_orphans(with_git_guard(std::move(shell)), {-1, job.out.get(), job.err.get(), job.script.get()});
  job.out.reset();
  job.err.reset();
  job.script.reset();
  if (pid) {
    job.pid = *pid;
  } else {
    job.start_failure = pid.error().message;
  }
}

// Whatever a command left running in its group goes with it, and it is reaped; the
// group id is still safe to use, as the command is not reaped yet.
int reap_job(Job& job) {
  job.signal_group(SIGKILL);
  int raw = 0;
  while (::waitpid(job.pid, &raw, 0) < 0 && errno == EINTR) {
  }
  job.pid = -1;
  return raw;
}

void answer_end(Job& job, int raw) {
  if (job.ended_because) {
    const auto full = std::make_error_code(std::errc::resource_unavailable_try_again);
    return answer_job(job, LaunchEnd(std::unexpect, base::process::Error{base::process::Step::wait, full,
                                                                         *job.ended_because}));
  }
  base::process::ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  status.timed_out = job.timed_out;
  status.stopped = job.stopped;
  answer_job(job, status);
}

// The request of the line the daemon handed a shell started ahead: from here on the
// shell is that line's command.
void take_handed_line(Job& job, const LaunchRequest& request) {
  job.waiting = false;
  if (job.pid > 0) return arm_limits(job, request.limits);
  if (job.ended_waiting) return answer_end(job, *job.ended_waiting);
  fail_job(job, ECHILD, job.start_failure.empty() ? "the shell started ahead ended before its line came"
                                                  : job.start_failure);
}

// A waiting shell that is not needed after all is ended; it is then reaped as any
// orphan is.
void drop_waiting(Job& job) {
  if (job.pid > 0) job.signal_group(SIGKILL);
  job.pid = -1;
  job.waiting = false;
}

void start_job(Job& job, std::string_view message) {
  auto request = decode_request(message);
  if (!request) return fail_job(job, EINVAL, "unreadable request: " + request.error());
  if (request->ahead) {
    if (job.waiting) return fail_job(job, EINVAL, "a second shell started ahead for one command");
    return start_waiting(job, std::move(request->command));
  }
  if (job.waiting) return take_handed_line(job, *request);
  auto pid = spawn_reaping_orphans(with_git_guard(std::move(request->command)), {-1, job.out.get(), job.err.get()});
  job.out.reset();
  job.err.reset();
  if (!pid) return answer_job(job, LaunchEnd(std::unexpect, std::move(pid.error())));
  job.pid = *pid;
  arm_limits(job, request->limits);
}

void read_job_request(Job& job) {
  char buffer[64 * 1024];
  const ssize_t got = ::read(job.socket.get(), buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    // The daemon let go before the request was whole, or no longer needs a shell it
    // had started ahead.
    drop_waiting(job);
    job.done = true;
    return;
  }
  job.received.append(buffer, static_cast<std::size_t>(got));
  // A shell started ahead and the request it takes may come in one read.
  while (!job.done && job.awaits_request()) {
    const auto whole = unframed(job.received);
    if (!whole) return;
    const std::string message(*whole);
    job.received.erase(0, static_cast<std::size_t>(whole->data() - job.received.data()) + whole->size());
    start_job(job, message);
  }
}

enum class Received { job, nothing, closed };

// One control message: a command's socket and its two pipes, as SCM_RIGHTS; for a
// shell started ahead, the socket it reads its script from too.
Received receive_job(std::list<Job>& jobs) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = ::recvmsg(kLauncherControlFd, &message, MSG_CMSG_CLOEXEC);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? Received::nothing : Received::closed;
  if (got == 0) return Received::closed;
  auto fds = passed_descriptors(message);
  if (fds.size() != 3 && fds.size() != 4) return Received::nothing;
  ::fcntl(fds[0].get(), F_SETFL, ::fcntl(fds[0].get(), F_GETFL) | O_NONBLOCK);
  jobs.push_back(Job{.socket = std::move(fds[0]),
                     .out = std::move(fds[1]),
                     .err = std::move(fds[2]),
                     .script = fds.size() == 4 ? std::move(fds[3]) : UniqueFd()});
  // The daemon sends the request first: it is usually here already.
  read_job_request(jobs.back());
  return Received::job;
}

void stop_job(Job& job) {
  if (job.stopped) return;
  job.stopped = true;
  job.term_at.reset();
  job.kill_at.reset();
  job.signal_group(SIGKILL);
}

void enforce_job_time_limit(Job& job, Clock::time_point now) {
  if (job.term_at && now >= *job.term_at) {
    job.signal_group(SIGTERM);
    job.timed_out = true;
    job.term_at.reset();
    job.kill_at = now + job.kill_grace;
  }
  if (job.kill_at && now >= *job.kill_at) {
    job.signal_group(SIGKILL);
    job.kill_at.reset();
  }
}

// Every child of the launcher that is no job's: what a command that ended left behind
// (its own first process reaped it while it ran), or what such a process started. They
// are the launcher's children until it reaps them, so their numbers are safe to use.
void end_strays(const std::list<Job>& jobs, const std::vector<NamespaceProcess>& processes) {
  const pid_t self = ::getpid();
  for (const auto& process : processes) {
    if (process.parent != self) continue;
    if (std::ranges::any_of(jobs, [&](const Job& job) { return job.pid == process.pid; })) continue;
    ::kill(process.pid, SIGKILL);
  }
}

void finish_job(Job& job, const std::list<Job>& jobs) {
  answer_end(job, reap_job(job));
  // What it left outside its group came to the launcher as it ended. They go right after
  // the answer, not before: the daemon still reads the command's pipes until whatever
  // holds them lets go, and looking through the namespace's processes took longer than
  // the rest of the answer.
  end_strays(jobs, namespace_processes());
}

// A command's end is answered; anything else that ended is reaped, and what it had
// started, now the launcher's, is ended too.
void reap_children(std::list<Job>& jobs) {
  bool reaped_other = false;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) break;
    const auto job = std::ranges::find_if(jobs, [&](const Job& j) { return j.pid == info.si_pid && !j.done; });
    if (job != jobs.end() && !job->waiting) {
      finish_job(*job, jobs);
    } else if (job != jobs.end()) {
      job->ended_waiting = reap_job(*job);
      reaped_other = true;
    } else {
      while (::waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped_other = true;
    }
  }
  if (reaped_other) end_strays(jobs, namespace_processes());
}

// The job whose first process `pid` descends from, if any; `owners` remembers the
// answers along the way.
pid_t owner_of(pid_t pid, const std::map<pid_t, pid_t>& parents, const std::map<pid_t, pid_t>& firsts,
               std::map<pid_t, pid_t>& owners) {
  std::vector<pid_t> path;
  pid_t owner = 0;
  for (pid_t at = pid; at > 1 && path.size() <= parents.size(); at = parents.at(at)) {
    if (const auto known = owners.find(at); known != owners.end()) {
      owner = known->second;
      break;
    }
    if (firsts.contains(at)) {
      owner = at;
      break;
    }
    path.push_back(at);
    if (!parents.contains(at)) break;
  }
  for (const pid_t on_the_way : path) owners[on_the_way] = owner;
  return owner;
}

// Once the namespace holds as many processes as its bound, the command holding the most
// of them ends: each process counts for the job whose first process it descends from.
void hold_to_process_bound(std::list<Job>& jobs, std::uint64_t bound) {
  const auto processes = namespace_processes();
  end_strays(jobs, processes);
  std::uint64_t total = 0;
  std::map<pid_t, pid_t> parents;
  for (const auto& process : processes) {
    total += process.threads;
    parents[process.pid] = process.parent;
  }
  if (total < bound) return;
  std::map<pid_t, pid_t> firsts;  // each running command's first process
  for (const auto& job : jobs) {
    if (job.runs_a_command()) firsts[job.pid] = job.pid;
  }
  std::map<pid_t, pid_t> owners;
  std::map<pid_t, std::uint64_t> held;
  for (const auto& process : processes) {
    if (const pid_t owner = owner_of(process.pid, parents, firsts, owners); owner > 0) held[owner] += process.threads;
  }
  const auto most = std::ranges::max_element(held, {}, [](const auto& entry) { return entry.second; });
  if (most == held.end()) return;
  for (auto& job : jobs) {
    if (job.pid != most->first || !job.runs_a_command() || job.ended_because) continue;
    job.ended_because = fmt::format("ended: it reached the limit of {} processes", bound);
    job.term_at.reset();
    job.kill_at.reset();
    job.signal_group(SIGKILL);
    ::kill(job.pid, SIGKILL);
  }
}

int job_poll_timeout(const std::list<Job>& jobs, Clock::time_point now, std::optional<Clock::time_point> next) {
  for (const auto& job : jobs) {
    for (const auto& at : {job.term_at, job.kill_at}) {
      if (at && (!next || *at < *next)) next = at;
    }
  }
  if (!next) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

}  // namespace

int run_confinement_launcher(const std::vector<std::string>& args) {
  struct stat control {};
  if (::fstat(kLauncherControlFd, &control) != 0 || !S_ISSOCK(control.st_mode)) {
    std::fputs("the command namespace launcher is started by the agent shell only\n", stderr);
    return 2;
  }
  // Nothing of the daemon's but the control socket may reach the agent's commands.
  ::close_range(kLauncherControlFd + 1, ~0U, 0);
  const auto bounds = bounds_from_arguments(args);
  if (!bounds) {
    std::fprintf(stderr, "%s\n", bounds.error().c_str());
    return 2;
  }
  const auto mount_right = hold_to_bounds(*bounds);
  if (!mount_right) {
    std::fprintf(stderr, "cannot bound the agent's commands: %s\n", mount_right.error().c_str());
    return 1;
  }
  // Without holds, git refuses to run in a repository the agent could write.
  std::optional<RepositoryHolds> holds;
  if (*mount_right && ::access(std::string(kHoldPlaces).c_str(), F_OK) == 0) {
    auto opened = RepositoryHolds::open();
    if (opened) holds = std::move(*opened);
  }
  // Once bounded, no command may trace the launcher, read or write its memory, or take
  // its descriptors (ptrace, pidfd_getfd, process_vm_*, /proc/1/mem and /proc/1/fd): the
  // kernel allows that of a process of the same user only while it is dumpable.
  if (::prctl(PR_SET_DUMPABLE, 0) != 0) return 1;
  ::signal(SIGPIPE, SIG_IGN);
  // Children's ends arrive as readable data; commands start with no signal blocked.
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
  UniqueFd children(::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!children) return 1;
  if (::send(kLauncherControlFd, &kLauncherReady, 1, MSG_NOSIGNAL) != 1) return 1;

  std::list<Job> jobs;
  std::vector<pollfd> fds;
  std::optional<Clock::time_point> count_at;
  for (;;) {
    const auto now = Clock::now();
    if (count_at && now >= *count_at) {
      hold_to_process_bound(jobs, bounds->processes);
      count_at.reset();
    }
    if (!count_at && std::ranges::any_of(jobs, [](const Job& job) { return job.runs_a_command(); })) {
      count_at = now + kCountPeriod;
    }
    fds.assign({{kLauncherControlFd, POLLIN, 0}, {children.get(), POLLIN, 0}});
    for (auto& job : jobs) {
      if (job.pid > 0) enforce_job_time_limit(job, now);
      fds.push_back({job.stopped ? -1 : job.socket.get(), static_cast<short>(job.awaits_request() ? POLLIN : POLLRDHUP), 0});
    }
    const std::size_t holds_at = fds.size();
    if (holds) holds->add_to_poll(fds);
    if (::poll(fds.data(), fds.size(), job_poll_timeout(jobs, now, count_at)) < 0 && errno != EINTR) return 1;

    std::size_t at = 2;
    for (auto& job : jobs) {
      const short socket_ready = fds[at++].revents;
      if (socket_ready == 0) continue;
      if (job.awaits_request()) {
        read_job_request(job);
      } else {
        stop_job(job);
      }
    }
    if (holds) holds->serve(std::span(fds).subspan(holds_at));
    if (fds[1].revents != 0) {
      signalfd_siginfo drained[8];
      while (::read(children.get(), drained, sizeof drained) > 0) {
      }
    }
    // Signals merge, so every wake looks for ended children.
    reap_children(jobs);
    jobs.remove_if([](const Job& job) { return job.done; });
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && receive_job(jobs) == Received::closed) {
      // The daemon is gone: leaving ends the namespace, and every command still in it.
      std::_Exit(0);
    }
  }
}

}  // namespace tool::shell
