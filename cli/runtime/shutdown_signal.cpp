/*
 * Carries a stop signal out of handler context through a pipe: the handler writes one byte, and a
 * watcher thread blocked in read runs the callback, free of the limits on signal handlers.
 * Installing claims the process-wide wake descriptor, then sets the handlers, then starts the
 * thread. Teardown restores the handlers, clears the descriptor, sends a quit byte and joins.
 */
#include "cli/runtime/shutdown_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace tool::runtime {

namespace {

using base::UniqueFd;

// No signal is numbered 0, so this byte cannot be mistaken for one: SIGTERM arrives as 15, SIGINT
// as 2.
constexpr char kQuit = 0;

// The write end of the active watcher's pipe; the handler may touch nothing else.
std::atomic<int> g_wake_fd{-1};

extern "C" void on_stop_signal(int signal) {
  // The interrupted code may be about to inspect errno, which the write can change.
  const int saved = errno;
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}

std::unexpected<RuntimeError> step_failure(int error, std::string_view step) {
  const std::error_code code(error, std::system_category());
  return std::unexpected(RuntimeError{code, std::string(step) + ": " + code.message()});
}

}  // namespace

// Lives on the heap so that the watcher's raw pointer stays valid when the owning ShutdownSignal
// is moved.
struct ShutdownSignal::State {
  UniqueFd read_end;
  UniqueFd write_end;
  struct sigaction previous_term {};
  struct sigaction previous_int {};
  std::function<void()> on_shutdown;
  std::thread watcher;

  void watch() {
    bool fired = false;
    for (;;) {
      char byte = kQuit;
      const ssize_t got = ::read(read_end.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kQuit) return;
      // Reading goes on after the callback, so later signals are drained and the quit byte behind
      // them is still reached.
      if (!fired) {
        fired = true;
        on_shutdown();
      }
    }
  }
};

std::expected<ShutdownSignal, RuntimeError> ShutdownSignal::install(
    std::function<void()> on_shutdown) {
  auto state = std::make_unique<State>();
  state->on_shutdown = std::move(on_shutdown);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return step_failure(errno, "shutdown signal pipe");
  state->read_end = UniqueFd(fds[0]);
  state->write_end = UniqueFd(fds[1]);
  // The handler must never block, even if signals pile up faster than they are read.
  ::fcntl(state->write_end.get(), F_SETFL, O_NONBLOCK);

  int expected = -1;
  // Only a swap from -1 succeeds; a losing install leaves the earlier claim and handlers alone,
  // and its own pipe closes with `state`.
  if (!g_wake_fd.compare_exchange_strong(expected, state->write_end.get()))
    return step_failure(EBUSY, "shutdown signal already installed");

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &state->previous_term);
  ::sigaction(SIGINT, &action, &state->previous_int);

  try {
    state->watcher = std::thread([raw = state.get()] { raw->watch(); });
  } catch (const std::system_error& error) {
    ::sigaction(SIGTERM, &state->previous_term, nullptr);
    ::sigaction(SIGINT, &state->previous_int, nullptr);
    g_wake_fd.store(-1);
    return std::unexpected(RuntimeError{error.code(), std::string("shutdown signal thread: ") + error.what()});
  }
  return ShutdownSignal(std::move(state));
}

ShutdownSignal::ShutdownSignal(std::unique_ptr<State> state) : state_(std::move(state)) {}

ShutdownSignal::ShutdownSignal(ShutdownSignal&&) noexcept = default;

ShutdownSignal::~ShutdownSignal() {
  // A moved-from object holds no state and must not undo the new owner's installation.
  if (!state_) return;
  ::sigaction(SIGTERM, &state_->previous_term, nullptr);
  ::sigaction(SIGINT, &state_->previous_int, nullptr);
  g_wake_fd.store(-1);
  const char quit = kQuit;
  // Blocking is fine here: the pipe only fills if the watcher is stuck in the callback.
  ::fcntl(state_->write_end.get(), F_SETFL, 0);
  [[maybe_unused]] ssize_t ignored = ::write(state_->write_end.get(), &quit, 1);
  // The watcher uses the state's pipe and callback, so it must end before the state is freed.
  state_->watcher.join();
}

}  // namespace tool::runtime
