// The application's start: logging, the builder with its plugins and managed state, the
// command dispatcher, the window events, the application context, then the loop.
// The program picks the GTK backend and the embedded front end; tests pick the headless
// backend and a config of their own.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/commands/async_runtime.h"
#include "app/quit_budget.h"
#include "platform/platform.h"

namespace app {

// Builds the application context (identity, windows, front end); runs on a thread of
// its own with an 8 MiB stack.
using ContextBuilder = std::function<std::expected<platform::AppConfig, std::string>()>;
// Claims the program's single instance: true when this process goes on, false when a
// running instance took over (this one then ends with status 0).
using InstanceClaim = std::function<std::expected<bool, std::string>()>;
// Tells the user why the application could not start, where standard error is not seen
// (a native message, in the program); returns once the user has read it.
using FatalNotice = std::function<void(const std::string& reason)>;
// Makes the application on this thread, which becomes its main thread.
using AppBuilder =
    std::function<std::expected<std::unique_ptr<platform::App>, platform::Error>(platform::Builder&&, platform::AppConfig)>;

// Start-up up to the build: everything the application is made from.
struct Prepared {
  platform::Builder builder;
  platform::AppConfig config;
  // Shut it down before the application goes: its tasks use the application.
  std::shared_ptr<commands::AsyncRuntime> runtime;
};

// A failure that ends the process before any window opens.
struct Fatal {
  std::string message;  // one line for standard error
  int exit_code = 101;
};

// Installs the log and writes the "app_start" line: the first thing start-up does.
void start_logging();

// The builder (plugins, managed state with the store opened, dispatcher, window events)
// and the context.
std::expected<Prepared, Fatal> prepare(const ContextBuilder& build_context);

// start_logging, claim (before anything a running instance may be using is opened),
// prepare, build, run the loop to its end; answers the exit code. Fatal failures are
// written to `errors` as one line, and those before any window (a store it cannot open)
// handed to `notice` too. From the exit request on, the process ends within a
// fixed limit whatever is still running.
int run(const ContextBuilder& build_context, const InstanceClaim& claim, const AppBuilder& build_app,
        std::ostream& errors, const FatalNotice& notice = {});

// What the window events do (the main window hides instead of closing, focus and layout
// changes reach the page); exposed for tests.
void on_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);
// The quit path, whatever asked for it (Quit in the tray or the menu, a restart, a restart
// link, SIGTERM, SIGINT, SIGHUP): stops folder sync, the agent shell daemon (a start of it
// under way is waited for and what it brings up stopped), the transfers, the provider
// work, a running upgrade, the running chat turns (chat/stop_turns.h), what a time limit
// left running (base/process.h) and the live task websocket (joined), and ends the
// debug-log session. Every wait in it takes what is left of `budget`, never more than its
// own limit; a bridge start still under way when the budget runs out is ended.
void stop_for_exit(platform::App& app, const QuitBudget& budget);
// The bridge's part of it.
void stop_agent_shell_on_exit(platform::App& app, const QuitBudget& budget);
// The exit request takes the quit path; it never keeps the application running.
void on_run_event(platform::App& app, platform::RunEvent& event);
// Signals the live task websocket and waits for its task to end; nothing without one.
void stop_live_task_socket(platform::App& app);
// Stops the running chat turns and waits for them within `budget`, so that shutting the
// runtime down never waits out a turn.
void end_chat_turns(platform::App& app, const QuitBudget& budget);

}  // namespace app
