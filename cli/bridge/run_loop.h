// The agent shell daemon's life: the login bundle, the policies, the command namespace,
// the tool servers and the control socket, then one bridge connection after another
// with back-off between them, until `stop` fires.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "cli/bridge/backoff.h"
#include "cli/bridge/connection.h"
#include "cli/shell/confinement/confinement.h"

namespace tool::bridge {

struct RunOptions {
  std::string transfer_dir;  // empty: no transfer folder
  // Also runs commands unconfined, outside the command namespace.
  bool yolo = false;
  std::string bwrap{shell::kDefaultBwrap};  // makes the command namespace
  std::optional<shell::CommandBounds> bounds;  // this machine's when absent
  std::string version;
  // May replace the process; called before the first connection and then between
  // connections at most every `update_period`.
  std::function<void()> update_hook;
  std::chrono::milliseconds update_period = std::chrono::hours(6);
  HeartbeatSettings heartbeat;
  BackoffSettings backoff;
  handler::ExecTimings exec;
};

// Fails only when it cannot start (no login, an expired one); a stop is success.
std::expected<void, std::string> run_daemon(std::stop_token stop, const RunOptions& options);

// Waits `duration`; false when `stop` fired first.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

}  // namespace tool::bridge
