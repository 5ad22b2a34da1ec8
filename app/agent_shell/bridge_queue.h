// The bridge's starts and stops, one at a time in the order they were asked: two starts
// at once run the tool once (the second finds the daemon up and answers success), and a
// start asked while a stop settles runs once that stop is done. Every wait is a timer on
// the async runtime; only the tool's own run occupies a thread, one of its own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/agent_shell/control.h"
#include "app/agent_shell/launch_options.h"
#include "app/commands/async_runtime.h"
#include "app/identity/tool_identity.h"
#include "app/tool/cli_error.h"

namespace app::agent_shell {

using Outcome = std::expected<void, tool::CliError>;
using Done = std::move_only_function<void(Outcome)>;

struct StartRequest {
  std::filesystem::path tool;
  identity::Identity identity;  // only its state and capabilities count
  LaunchOptions options;
};

struct QueueWaits {
  SettleWait settle{};  // after the tool's run, for the daemon to come up
  SettleWait gone{};    // after a signal, for the daemon to go
  // A daemon still not up when its start has answered is looked for this much longer, and
  // announced when it comes: on a busy machine it may take longer than the settle wait.
  SettleWait late{.polls = 120, .pause = std::chrono::milliseconds(250)};
};

class BridgeQueue {
 public:
  // `announce` runs when a daemon comes up after its start answered (the tray and the
  // page are told then); `runtime` must outlive the queue.
  BridgeQueue(commands::AsyncRuntime& runtime, QueueWaits waits = {}, std::function<void()> announce = {});
  ~BridgeQueue();
  BridgeQueue(const BridgeQueue&) = delete;
  BridgeQueue& operator=(const BridgeQueue&) = delete;

  // The checks of plan_start, the tool's run, the settle wait. With the foreground flag
  // the tool runs the daemon itself: the queue goes on once the settle wait is over, and
  // `done` runs when that daemon ends.
  void start(StartRequest request, Done done);
  // SIGTERM (while the lock proves the pid the daemon's), then the settle wait; success.
  void stop(Done done);
  // A stop, `pause`, then a start of what `prepare` names when it is called then (none:
  // the stop alone, answered with success).
  void stop_then_start(std::chrono::milliseconds pause, std::move_only_function<std::optional<StartRequest>()> prepare,
                       Done done);

  // stop(), for a caller that goes on only once the daemon is gone; a fiber waits
  // without its thread. Returns at once when the queue is closed.
  void stop_and_wait();

  // Quitting, in two steps. First: what is still queued is dropped (its callers answered
  // as dropped), nothing is taken any more, and the daemon running now is stopped; false
  // when it was not gone within `limit`.
  bool close_and_stop(std::chrono::milliseconds limit);
  // Then: the start under way (its tool's run, and the daemon that run brings up, late
  // or not) gets `outwait` to end; past it, its run is ended (its process group
  // signalled) and given `stop_limit`. Whatever daemon is up then is stopped, within
  // `stop_limit`. No wait goes past `by`: the start is ended rather than waited out
  // beyond it. False when the start had to be ended or the stop did not settle in
  // time. The caller's thread waits on the queue's progress, driven by the runtime's
  // timers and the tool's end.
  bool outwait_and_stop(std::chrono::milliseconds outwait, std::chrono::milliseconds stop_limit,
                        std::chrono::steady_clock::time_point by = std::chrono::steady_clock::time_point::max());

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace app::agent_shell
