// The web-view application platform the application is written against: a builder, the
// running application with its managed state, windows, events to pages, the command
// bridge, and the system facilities. Backends: gtk/ (GTK 3 + WebKitGTK) and headless/
// (in-process, for tests); application code includes only this header.
//
// Threads: the main thread runs the loop, windows, the setup hook, every handler and
// every synchronous command. emit, post_to_main, request_exit, state and the Reply of
// an invocation are safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_config.h"
#include "platform/clipboard.h"
#include "platform/deep_links.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/invocation.h"
#include "platform/main_thread.h"
#include "platform/managed_state.h"
#include "platform/menu.h"
#include "platform/opener.h"
#include "platform/run_event.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace platform {

class App;

namespace internal {
class Backend;
class Engine;
// Only the core makes an App.
class AppKey {
  AppKey() = default;
  friend class Engine;
};
}  // namespace internal

// Receives every invocation of an application command (names not starting "plugin:").
// True: the name is known and the invocation is taken (answered now or later, possibly
// after moving it to another thread). False: unknown name; the bridge answers
// "Command {name} not found".
using CommandHandler = std::function<bool(App&, Invocation&)>;
// Runs once on the main thread when the loop is ready, after the configured windows
// exist and before any command is served. An error ends the loop; run() returns it.
using SetupHook = std::function<std::expected<void, Error>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    state_->insert(std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }
  Builder& on_command(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);

 private:
  friend class internal::Engine;
  std::vector<Plugin> plugins_;
  std::shared_ptr<ManagedState> state_ = std::make_shared<ManagedState>();
  CommandHandler on_command_;
  SetupHook setup_;
  WindowEventHandler on_window_event_;
};

// The running application, made by a backend's build function from a Builder and an
// AppConfig, on the thread that becomes its main thread.
class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const;
  bool has_plugin(Plugin plugin) const;

  // Managed state by type: the first value of a type stays (false for a second one).
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return state_->insert(std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  std::expected<std::shared_ptr<T>, Error> state() const {
    return state_->get<T>();
  }

  // Windows (main thread). A label names at most one window at a time.
  std::expected<std::shared_ptr<Window>, Error> create_window(const WindowRecord& record);
  std::expected<std::shared_ptr<Window>, Error> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Events to pages: to every app window, or to one. Delivered in the order emitted, on
  // the same queue as command answers.
  void emit(std::string event, Json payload = nullptr);
  void emit_to(std::string window, std::string event, Json payload = nullptr);

  MainThread main_thread() const;
  bool post_to_main(std::function<void()> task) const;
  bool on_main_thread() const;

  // The run-event handler sees ExitRequested first and may keep the app running; then
  // every window is destroyed, Exit is raised and run() returns `code`.
  void request_exit(int code = 0);

  Tray& tray();
  MenuBar& menu_bar();
  Clipboard& clipboard();
  // Without their plugin these answer every call with an error (and never show anything).
  Dialogs& dialogs();
  Opener& opener();
  DeepLinks& deep_links();
  std::filesystem::path resources_dir() const;

  // Runs the loop on the main thread until the application ends (once per application);
  // returns the exit code.
  std::expected<int, Error> run(RunEventHandler on_run_event = {});

  App(internal::AppKey, std::shared_ptr<ManagedState> state, std::unique_ptr<internal::Engine> engine);

 private:
  std::shared_ptr<ManagedState> state_;
  std::unique_ptr<internal::Engine> engine_;
};

}  // namespace platform
