// What the session and sign-in code needs of the running application beyond its store:
// the async runtime its background work runs on, and the waits it makes (fixed in the
// product, shortened by tests). Start-up registers one SessionServices as managed state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_shell/bridge_queue.h"
#include "app/commands/async_runtime.h"
#include "base/fiber.h"
#include "platform/platform.h"

namespace app::session {

struct Timings {
  std::chrono::milliseconds rejected_link_answer{800};  // a stale nonce's "sso:result"
  std::chrono::milliseconds credit_result_delay{800};   // a checkout return's "credit:result"
  std::chrono::milliseconds autostart_after_sign_in{1000};
  std::chrono::milliseconds account_request_limit{10'000};  // refresh and bootstrap requests
};

// The bridge's queue, made on first use on the registered runtime.
struct BridgeSlot {
  std::once_flag made;
  std::unique_ptr<agent_shell::BridgeQueue> queue;
};

struct SessionServices {
  std::shared_ptr<commands::AsyncRuntime> runtime;
  Timings timings;
  std::shared_ptr<BridgeSlot> bridge = std::make_shared<BridgeSlot>();  // destroyed before the runtime it uses
};

// The process-wide session state: created empty on first use, lives with the application.
struct SessionState {
  // Held for a whole refresh, request included: one refresh at a time, application-wide.
  // A fiber waiting for it gives up its thread (service calls run on fibers).
  base::fiber::Mutex refresh_lock;

  std::mutex reason_mutex;
  std::optional<std::string> last_expiry_reason;  // guarded by reason_mutex

  std::mutex listeners_mutex;
  std::vector<std::function<void()>> account_listeners;  // guarded by listeners_mutex
};

SessionState& session_state(platform::App& app);

// `listener` runs after every change of the stored session's row that can change whose
// session it is (a sign-in stores one, a sign-out, account switch or refused refresh
// deletes it), on the thread that made the change. Listeners must not wait long.
void on_account_change(platform::App& app, std::function<void()> listener);
void account_changed(platform::App& app);
Timings timings(const platform::App& app);

// Runs `task` detached on the application's async runtime; `blocking` picks the pool for
// work that waits on the outside world. Without a registered runtime the task cannot run:
// that is logged and false answered.
bool spawn_task(platform::App& app, std::move_only_function<void()> task, bool blocking = false);
// Runs `task` as spawn_task would once `delay` has passed, holding no thread meanwhile:
// a wait that quitting cuts short runs nothing.
bool spawn_task_after(platform::App& app, std::chrono::milliseconds delay, std::move_only_function<void()> task,
                      bool blocking = false);
// The one queue through which the application starts and stops the bridge; a daemon that
// comes up late is announced with a tray refresh. None without a registered runtime
// (logged as spawn_task does).
agent_shell::BridgeQueue* bridge_queue(platform::App& app);

}  // namespace app::session
