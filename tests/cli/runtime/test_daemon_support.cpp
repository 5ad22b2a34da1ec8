// When the daemon runtime detaches this test program, the child becomes the small
// daemon below before any test starts: it holds the agent's pid lock until SIGTERM or
// SIGINT, then reports on its log (its standard output) and exits 0.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "cli/runtime/daemon.h"
#include "cli/runtime/shutdown_signal.h"
#include "cli/runtime/test_daemon.h"

namespace tool::testing {
namespace {

bool stdin_is_null_device() {
  struct stat in {};
  struct stat null {};
  return ::fstat(STDIN_FILENO, &in) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

int run_test_daemon(const char* agent_id) {
  std::promise<void> stop;
  // Listen before the lock shows the daemon alive, so no stop request finds it deaf.
  auto shutdown = runtime::ShutdownSignal::install([&stop] { stop.set_value(); });
  if (!shutdown) {
    std::printf("signal setup failed: %s\n", shutdown.error().message.c_str());
    return 2;
  }
  auto lock = runtime::PidLock::acquire(agent_id);
  if (!lock) {
    std::printf("lock failed: %s\n", lock.error().message.c_str());
    return 3;
  }
  std::printf("session leader: %s\n", ::getsid(0) == ::getpid() ? "yes" : "no");
  std::printf("stdin is the null device: %s\n", stdin_is_null_device() ? "yes" : "no");
  std::fflush(stdout);
  stop.get_future().wait();
  std::printf("shutting down\n");
  std::fflush(stdout);
  return 0;
}

[[maybe_unused]] const bool became_test_daemon = [] {
  const char* agent_id = std::getenv(kTestDaemonAgentVariable);
  if (agent_id == nullptr || !runtime::is_detached_child()) return false;
  std::_Exit(run_test_daemon(agent_id));
}();

}  // namespace
}  // namespace tool::testing
