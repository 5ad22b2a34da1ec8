#include "app/chat/ask_run_handle.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace app::chat {

namespace {

base::UniqueFd open_pidfd(std::uint32_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) return base::UniqueFd(static_cast<int>(fd));
#endif
  return base::UniqueFd();
}

bool pidfd_signal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
#else
  (void)pidfd;
  (void)sig;
  return false;
#endif
}

// The group's id is the tool's pid, safe to use while the tool is unreaped: the pidfd
// shows that (signal 0 still reaches a zombie). Without a pidfd the attempt that started
// the tool is trusted while it runs.
void signal_group(const base::UniqueFd& pidfd, std::uint32_t pid, int sig) {
  if (pidfd && !pidfd_signal(pidfd.get(), 0)) return;
  ::kill(-static_cast<pid_t>(pid), sig);
}

}  // namespace

void AskRunHandle::attach(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  pidfd_ = open_pidfd(pid);
  attached_ = true;
  process_id.store(pid);
  // The stop may have looked before there was a process (a quit while the turn set up).
  if (stop_requested.load()) signal_group(pidfd_, pid, SIGTERM);
}

void AskRunHandle::detach() {
  std::lock_guard lock(mutex_);
  pidfd_.reset();
  attached_ = false;
}

bool AskRunHandle::terminate(int signal) {
  std::lock_guard lock(mutex_);
  const std::uint32_t pid = process_id.load();
  if (pid == 0) return false;
  if (attached_) signal_group(pidfd_, pid, signal);
  return true;
}

}  // namespace app::chat
