#include "cli/shell/confinement/reaping_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/command_texts.h"
#include "base/unique_fd.h"

namespace tool::shell {

namespace {

using base::UniqueFd;

std::unexpected<base::process::Error> failure(int error) {
  const std::error_code code(error, std::generic_category());
  return std::unexpected(base::process::Error{base::process::Step::start, code, code.message()});
}

// The kernel's own sigaction: handler, flags, restorer, mask; all zero is SIG_DFL.
struct KernelSignalAction {
  unsigned long handler = 0;
  unsigned long flags = 0;
  unsigned long restorer = 0;
  unsigned long mask = 0;
};

// In the child, which has one thread and its own copy of everything: the errno of a
// step that failed goes to `report` and the child ends; the exec closes `report`, which
// tells the parent the start went through.
[[noreturn]] void become(const base::process::Command& command, const std::vector<int>& descriptors, int report,
                         char** argv, char** envp) {
  const auto fail = [report](int error) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
  };
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail(errno);
  if (command.own_process_group && ::setpgid(0, 0) != 0) fail(errno);
  // Every signal at its default and none blocked, whatever the launcher ignores or reads
  // from a descriptor; the C library's own signals too, which its sigaction() refuses.
  const KernelSignalAction default_action{};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, sig, &default_action, nullptr, sizeof default_action.mask);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int count = static_cast<int>(descriptors.size());
  for (int target = 0; target < count; ++target) {
    int source = descriptors[static_cast<std::size_t>(target)];
    const bool null_device = source < 0;
    if (null_device) source = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (source < 0) fail(errno);
    if (source != target && ::dup2(source, target) < 0) fail(errno);
    if (null_device && source != target) ::close(source);
  }
  // The rest close at the exec, `report` with them.
  if (::close_range(static_cast<unsigned>(count), ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
  if (command.working_dir && ::chdir(command.working_dir->c_str()) != 0) fail(errno);
  ::execvpe(argv[0], argv, envp);
  const int error = errno;
  // The start itself went through: the program's absence is the command's answer.
  const int zero = 0;
  (void)!::write(report, &zero, sizeof zero);
  std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(error));
  ::_exit(error == ENOENT ? 127 : 126);
}

}  // namespace

std::expected<pid_t, base::process::Error> spawn_reaping_orphans(const base::process::Command& command,
                                                                 const std::vector<int>& descriptors) {
  if (command.stdin_data || !base::process::startable(command, descriptors)) return failure(EINVAL);
  const int count = static_cast<int>(descriptors.size());

  auto arg_texts = base::process::argument_texts(command);
  auto env_texts = base::process::merged_environment(command.env, command.unset_env);
  auto argv = base::process::pointers_to(arg_texts);
  auto envp = base::process::pointers_to(env_texts);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return failure(errno);
  UniqueFd heard(ends[0]);
  UniqueFd report(ends[1]);
  // Above the child's fixed descriptors, so that none of them lands on it.
  if (report.get() < count) {
    const int moved = ::fcntl(report.get(), F_DUPFD_CLOEXEC, count);
    if (moved < 0) return failure(errno);
    report = UniqueFd(moved);
  }

  const pid_t pid = ::fork();
  if (pid < 0) return failure(errno);
  if (pid == 0) become(command, descriptors, report.get(), argv.data(), envp.data());
  report.reset();
  int error = 0;
  ssize_t got;
  while ((got = ::read(heard.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error) && error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return failure(error);
  }
  return pid;
}

}  // namespace tool::shell
