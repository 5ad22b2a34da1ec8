/*
 * Ends a daemon in stages, with the probe's answer choosing the path. With no pid on record it
 * prints the caller's text and returns, and a recorded pid that is not running just loses its pid
 * file. A running daemon gets SIGTERM, a polling wait and, if it holds on, SIGKILL. Having nothing
 * to stop counts as success.
 */
#include "cli/cmd/daemon_stop.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cli/config/paths.h"
#include "cli/runtime/daemon.h"

namespace tool::cmd {

namespace {

// 100 polls with 100 ms between them make the 10 s wait, plus the time the probes take.
constexpr int kPolls = 100;
constexpr std::chrono::milliseconds kPollGap{100};

}  // namespace

// Signals only a daemon that holds its pid file's lock: a stale pid may name a stranger.
Result stop_daemon(std::string_view id, const StopTexts& texts) {
  const auto pid_path = config::pid_file(id);
  const auto probe = runtime::probe_daemon(id);
  if (probe.pid == 0 && probe.state != runtime::DaemonState::running) {
    fmt::print("{}\n", texts.no_pidfile);
    return {};
  }
  if (probe.state != runtime::DaemonState::running) {
    fmt::print("  · pid={} not running; removing stale pidfile\n", probe.pid);
    std::error_code removed;
    std::filesystem::remove(pid_path, removed);
    if (removed) return std::unexpected(CommandError{fmt::format("remove {}: {}", pid_path.native(), removed.message())});
    return {};
  }
  auto sent = runtime::signal_daemon(id, SIGTERM);
  if (!sent) return std::unexpected(CommandError{sent.error().message});
  // Each turn probes afresh, so a daemon that ends after 250 ms is noticed near 300 ms, not after
  // the full wait.
  for (int i = 0; i < kPolls && runtime::probe_daemon(id).state == runtime::DaemonState::running; ++i) {
    std::this_thread::sleep_for(kPollGap);
  }
  if (runtime::probe_daemon(id).state == runtime::DaemonState::running) {
    fmt::print("  · pid={} still alive; sending SIGKILL\n", probe.pid);
    (void)runtime::signal_daemon(id, SIGKILL);
  }
  std::error_code ignored;
  std::filesystem::remove(pid_path, ignored);
  fmt::print("{}\n", texts.stopped);
  return {};
}

}  // namespace tool::cmd
