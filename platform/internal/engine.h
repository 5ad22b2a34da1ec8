// The application core behind App: windows by label, the command bridge's routing, the
// ordered delivery of answers and events, the setup gate, run and window events, exit.
// Backends drive it through Host.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/internal/backend.h"
#include "platform/internal/task_queue.h"

namespace platform::internal {

class DeepLinkHub;

class Engine final : public Host {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // Builds the App around `backend`; the calling thread becomes the main thread.
  static std::unique_ptr<App> assemble(Builder&& builder, AppConfig config, std::unique_ptr<Backend> backend);

  ~Engine() override;

  App& app() { return *app_; }
  const AppConfig& config() const { return config_; }
  bool has_plugin(Plugin plugin) const;
  const MainThread& main_thread() const { return main_thread_; }
  Backend& backend() { return *backend_; }

  std::expected<std::shared_ptr<Window>, Error> create_window(const WindowRecord& record);
  std::expected<std::shared_ptr<Window>, Error> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  void emit(std::optional<std::string> target, std::string event, Json payload);
  void request_exit(int code);

  Dialogs& dialogs();
  Opener& opener();
  DeepLinks& deep_links();
  std::filesystem::path resources_dir() const;

  std::expected<int, Error> run(RunEventHandler on_run_event);
  // For a harness that steps the loop itself instead of calling run.
  void set_run_event_handler(RunEventHandler handler) { on_run_event_ = std::move(handler); }

  // Host
  void loop_started() override;
  std::size_t run_main_tasks() override;
  void page_request(WindowBase& window, PageRequest request) override;
  void page_refused(WindowBase& window, PageCall call, std::string_view why) override;
  void window_event(WindowBase& window, WindowEvent& event) override;
  void urls_opened(std::vector<std::string> urls) override;
  void reopened() override;
  void quit_requested() override;

  Engine(Passkey, Builder&& builder, AppConfig config, std::unique_ptr<Backend> backend);

 private:
  void dispatch(Invocation invocation);
  void deliver(const std::string& window, const PageMessage& message);
  void begin_exit(std::optional<int> code);
  void raise(RunEvent& event);

  App* app_ = nullptr;
  AppConfig config_;
  std::vector<Plugin> plugins_;
  CommandHandler on_command_;
  SetupHook setup_;
  WindowEventHandler on_window_event_;
  RunEventHandler on_run_event_;
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<TaskQueue> queue_;
  MainThread main_thread_;
  std::unique_ptr<DeepLinkHub> deep_links_;
  std::unique_ptr<Dialogs> missing_dialogs_;
  std::unique_ptr<Opener> missing_opener_;

  std::vector<std::shared_ptr<WindowBase>> windows_;  // in creation order
  std::vector<Invocation> before_setup_;
  std::vector<std::string> urls_before_setup_;
  std::optional<Error> setup_error_;
  bool started_ = false;
  bool ready_ = false;
  bool running_ = false;
  bool exiting_ = false;
};

// Routes a "plugin:<plugin>|<operation>" invocation: unknown → not found, outside the
// capability → refused, else the platform's own operation answers it.
void run_plugin_command(Engine& engine, Invocation& invocation);

// "Command {name} not found".
Json command_not_found(std::string_view name);

}  // namespace platform::internal
