// The live task websocket: one task per application run that keeps a socket open to the
// user's container through the preview host while a user is signed in, and turns what
// arrives (task progress, task status, thread titles) into page events. It reconnects
// with a back-off of 1 to 30 s, refreshes an expired token before reconnecting, and ends
// for good when signalled (sign-out) or when a refresh is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/chat/stop_signal.h"
#include "app/chat/sync_ws_connection.h"
#include "platform/platform.h"

namespace app::chat {

struct SyncWsTimings {
  std::chrono::milliseconds back_off_unit{1000};  // one back-off "second"
  std::chrono::milliseconds no_session_wait{2000};
  std::chrono::milliseconds warm_up_limit{10'000};
  sync_ws::PumpTimings pump;
};

// Managed state: the sending side of the task's stop signal, and the task's thread.
class SyncWsHandle {
 public:
  SyncWsHandle(std::shared_ptr<StopSignal> stop, std::shared_ptr<std::jthread> task)
      : stop_(std::move(stop)), task_(std::move(task)) {}
  SyncWsHandle(SyncWsHandle&&) noexcept = default;
  ~SyncWsHandle();

  // The sign-out's signal; false when the task has already ended.
  bool send_stop();
  // Signals and waits for the task to end (at the application's exit).
  void stop_and_join();

 private:
  std::shared_ptr<StopSignal> stop_;
  std::shared_ptr<std::jthread> task_;
};

// Starts the task on a thread of its own (it waits most of its life). Called once by the
// setup hook, which registers the handle as managed state.
SyncWsHandle spawn_sync_ws(platform::App& app, SyncWsTimings timings = {});

// The task body.
void run_sync_ws(platform::App& app, StopSignal& stop, const SyncWsTimings& timings);

namespace sync_ws {
// "wss://<host>/ws/sync?user_id=…&token=…" from the preview base; "ws" only for a
// loopback base that is plain http (the local stand-in).
std::string build_ws_url(std::string_view base, std::string_view user_id, std::string_view access_token);
// The URL split for the connection; none when it is not one this client may use.
std::optional<Endpoint> endpoint_of(std::string_view url);
}  // namespace sync_ws

}  // namespace app::chat
