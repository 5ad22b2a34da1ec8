/*
 * Hangs the session code's shared objects off the App as managed state and hands its background
 * work to the registered runtime. Both spawn functions and the bridge queue go through the same
 * runtime lookup, so without a runtime each logs the error and answers false or null. Account
 * listeners are kept in the session state and run by account_changed on its caller's thread.
 */
#include "app/session/session_services.h"

#include "app/log_targets.h"
#include "app/session/tool_side.h"
#include "base/log.h"

namespace app::session {

SessionState& session_state(platform::App& app) {
  // Managed state is never removed, so the reference lives as long as the application.
  if (auto state = app.state<SessionState>()) return **state;
  (void)app.manage<SessionState>();  // of two racing first uses, the first registration stays
  return **app.state<SessionState>();
}

void on_account_change(platform::App& app, std::function<void()> listener) {
  SessionState& state = session_state(app);
  const std::lock_guard lock(state.listeners_mutex);
  state.account_listeners.push_back(std::move(listener));
}

void account_changed(platform::App& app) {
  SessionState& state = session_state(app);
  std::vector<std::function<void()>> listeners;
  {
    const std::lock_guard lock(state.listeners_mutex);
    // Copied so the listeners run with the mutex free: one that registers another listener would
    // otherwise lock the same non-recursive mutex twice. A listener added meanwhile is first
    // called at the next change.
    listeners = state.account_listeners;
  }
  for (const auto& listener : listeners) listener();
}

Timings timings(const platform::App& app) {
  auto services = app.state<SessionServices>();
  return services ? (*services)->timings : Timings{};
}

namespace {

commands::AsyncRuntime* runtime_of(platform::App& app) {
  auto services = app.state<SessionServices>();
  if (services && (*services)->runtime) return (*services)->runtime.get();
  base::log::error(log_targets::kSession, "no async runtime registered; background session work cannot run",
                   {{"action", "spawn_task"}, {"outcome", "no_runtime"}});
  return nullptr;
}

}  // namespace

agent_shell::BridgeQueue* bridge_queue(platform::App& app) {
  commands::AsyncRuntime* runtime = runtime_of(app);
  if (runtime == nullptr) return nullptr;
  // runtime_of found a runtime, so SessionServices is registered and dereferencing its state
  // holds.
  BridgeSlot& slot = *(*app.state<SessionServices>())->bridge;
  // Concurrent first callers wait here until one of them has built the queue; later calls get the
  // same object back.
  std::call_once(slot.made, [&] {
    slot.queue = std::make_unique<agent_shell::BridgeQueue>(*runtime, agent_shell::QueueWaits{},
                                                            [&app] { tool_side::refresh_tray(app); });
  });
  return slot.queue.get();
}

bool spawn_task(platform::App& app, std::move_only_function<void()> task, bool blocking) {
  commands::AsyncRuntime* runtime = runtime_of(app);
  if (runtime == nullptr) return false;
  if (blocking) {
    runtime->spawn_blocking(std::move(task));
  } else {
    runtime->spawn(std::move(task));
  }
  return true;
}

bool spawn_task_after(platform::App& app, std::chrono::milliseconds delay, std::move_only_function<void()> task,
                      bool blocking) {
  commands::AsyncRuntime* runtime = runtime_of(app);
  if (runtime == nullptr) return false;
  runtime->spawn_after(delay, std::move(task), blocking);
  return true;
}

}  // namespace app::session
