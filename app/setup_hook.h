// The setup hook: what start-up does once the loop is ready and before the first command
// is served (debug-log session, policy watcher, boot-complete mark, menu bar, page
// script, folder sync, session bootstrap, live task websocket, daemon autostart, deep links), and the
// jobs it starts.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <vector>

#include "app/agent_shell/bridge_queue.h"
#include "app/chat/sync_ws.h"
#include "platform/platform.h"

namespace app {

struct SetupTimings {
  std::chrono::milliseconds boot_complete{1500};
  std::chrono::milliseconds autostart{2000};
  std::chrono::milliseconds policy_quiet{300};
  chat::SyncWsTimings sync_ws;
};

std::expected<void, platform::Error> run_setup_hook(platform::App& app);
// The same with waits of the caller's (tests shorten them). Only the menu bar can fail
// the hook; every other step reports its own failures and the hook goes on.
std::expected<void, platform::Error> run_setup_hook_with(platform::App& app, const SetupTimings& timings);

// The application, Edit and View submenus; View holds "reload" (CmdOrCtrl+R).
std::vector<platform::Submenu> menu_bar();

// Creates the folder sync manager, resumes the signed-in user's enabled folders and
// keeps the running folders in step with later sign-ins and sign-outs.
void start_folder_sync(platform::App& app);
// At exit: every folder's task is abandoned, so quitting does not wait on a transfer.
void stop_folder_sync(platform::App& app);

// Runs on the watcher's thread after a policy change: queues the restart on the bridge.
void on_policy_change(platform::App& app);

// The restart itself, queued behind any start or stop under way: a running daemon is
// stopped, and the daemon is then started whenever the tool is paired and installed,
// also when none ran before the change, so the bridge comes up under the new rules.
// `done` runs once it is over, whatever its outcome.
void restart_after_policy_change(agent_shell::BridgeQueue& queue, std::function<void()> done = {});

}  // namespace app
