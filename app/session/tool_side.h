// The tool's side of a sign-in as the session code drives it: the agent shell daemon (the
// agent shell control underneath), the tool's own sign-out and the tray's status.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace app::session::tool_side {

// <state root>/cli-shell/agent.pid.
std::filesystem::path agent_shell_pid_file();

// True while a process holds the pid file's lock: the only proof that the pid it names is
// the daemon's.
bool agent_shell_running();

// Stops the daemon through the bridge queue (SIGTERM only with that proof) and waits for
// its turn and up to about a second for its lock to go. Never fails today; the daemon may
// still run after the wait.
std::expected<void, std::string> stop_agent_shell(platform::App& app);

// Starts the tool's "logout" in the background when a tool is installed; logs its outcome.
void sign_out_tool(platform::App& app);

// Brings the tray up to date and tells the page whether the daemon runs ("shell:status").
void refresh_tray(platform::App& app);

// Which start of the bridge: the launch's and the sign-in's log their steps in words of
// their own.
enum class Autostart { at_launch, after_sign_in };

// After `delay`, when the tool is installed and paired, queues a start of "agent-shell"
// (which finds a running daemon enough) and refreshes the tray once it answered; every
// step is logged.
void start_agent_shell_later(platform::App& app, std::chrono::milliseconds delay, Autostart which);

}  // namespace app::session::tool_side
