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

}  // namespace

void AskRunHandle::attach(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  pidfd_ = open_pidfd(pid);
  attached_ = true;
  process_id.store(pid);
}

void AskRunHandle::detach() {
  std::lock_guard lock(mutex_);
  pidfd_.reset();
  attached_ = false;
}

bool AskRunHandle::terminate() {
  std::lock_guard lock(mutex_);
  const std::uint32_t pid = process_id.load();
  if (pid == 0) return false;
  if (pidfd_) {
    pidfd_signal(pidfd_.get(), SIGTERM);
  } else if (attached_) {
    // No pidfd on this kernel: the pid is trusted only while the attempt that started
    // it is still running.
    ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
  return true;
}

}  // namespace app::chat
