#include "app/run.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

#include "app/agent_shell/control.h"
#include "app/app_state.h"
#include "app/chat/debug_log_session.h"
#include "app/chat/stop_turns.h"
#include "app/chat/sync_ws.h"
#include "app/tool/paths.h"
#include "app/commands/dispatcher.h"
#include "app/log_targets.h"
#include "app/quit_budget.h"
#include "app/quit_deadline.h"
#include "app/session/session_services.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_state.h"
#include "app/setup_hook.h"
#include "app/desktop/logging.h"
#include "app/desktop/safe_area.h"
#include "app/desktop/upgrade_state.h"
#include "app/desktop/vezazarud.h"
#include "app/workspace/transfer_stop.h"
#include "base/log.h"
#include "base/process.h"

namespace app {
namespace {
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr std::string_view kMainWindow = "main";
// Far above what the quit's own bounded steps take (a few seconds).
constexpr std::chrono::seconds kQuitLimit{20};
// What the quit's waits take in all, from the exit request on; with the runtime's
// second of service wind-down after the loop, a quit is over within 5 s.
constexpr std::chrono::milliseconds kQuitWaits{4000};
// Each wait's own limit, within what is left of kQuitWaits. The bridge's stops at quit
// settle within about a second; a start under way there (the tool's run and its
// daemon's coming up, slow on a busy machine) gets longer, and is ended when the quit's
// time runs out first.
constexpr std::chrono::seconds kBridgeStopAtQuit{3};
constexpr std::chrono::seconds kBridgeStartAtQuit{8};
constexpr std::chrono::milliseconds kTurnsAfterTerm{2000};
constexpr std::chrono::milliseconds kTurnsAfterKill{1000};
constexpr std::chrono::milliseconds kLeftRunningAtQuit{1000};

// Runs `build` on a thread with an 8 MiB stack and waits for it. The context is large
// generated data, built once; the main thread's own stack is not the place for it.
std::expected<std::expected<platform::AppConfig, std::string>, std::string> build_on_own_thread(
    const ContextBuilder& build) {
  struct Job {
    const ContextBuilder* build;
    std::optional<std::expected<platform::AppConfig, std::string>> result;
  } job{&build, std::nullopt};

  pthread_attr_t attributes;
  if (int error = ::pthread_attr_init(&attributes); error != 0) return std::unexpected(std::strerror(error));
  ::pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int error = ::pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        auto* own = static_cast<Job*>(raw);
        try {
          own->result = (*own->build)();
        } catch (const std::exception& e) {
          own->result = std::unexpected(std::string(e.what()));
        }
        return nullptr;
      },
      &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(std::strerror(error));
  ::pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

void stop_agent_shell_on_exit(platform::App& app, const QuitBudget& budget) {
  auto* queue = session::bridge_queue(app);
  if (queue == nullptr) {
    agent_shell::signal_stop();  // no runtime, so no start can be under way
  } else if (!queue->close_and_stop(budget.take(kBridgeStopAtQuit))) {
    base::log::warn(log_targets::kApp, "the bridge was still running after its stop at exit",
                    {{"action", "agent_shell_stop_on_exit"}, {"outcome", "not_settled"}});
  }
  base::log::info(log_targets::kApp, "stopped agent bridge on app exit", {{"action", "agent_shell_stop_on_exit"}});
  // A start under way may bring a daemon up after that stop: it is waited for (and ended
  // when it takes too long, or the quit's time runs out), and what it brought up is
  // stopped too.
  if (queue != nullptr && !queue->outwait_and_stop(kBridgeStartAtQuit, kBridgeStopAtQuit, budget.by())) {
    base::log::warn(log_targets::kApp, "a bridge start under way at exit was ended or its daemon not yet gone",
                    {{"action", "agent_shell_stop_on_exit"}, {"outcome", "start_ended"}});
  }
}

void stop_live_task_socket(platform::App& app) {
  if (auto socket = app.state<chat::SyncWsHandle>()) (*socket)->stop_and_join();
}

void end_chat_turns(platform::App& app, const QuitBudget& budget) {
  workspace::stop_transfers(app);  // they run on long-lived threads too; they end first
  vezazarud::stop_work(app);
  // So does a running upgrade: its package manager is signalled and its thread ends.
  if (auto upgrade = app.state<self_upgrade::UpgradeState>()) (*upgrade)->stop.request_stop();
  auto state = app.state<AppState>();
  auto services = app.state<session::SessionServices>();
  if (!state || !services || !(*services)->runtime) return;
  const auto after_term = budget.take(kTurnsAfterTerm);
  const auto after_kill = std::min(kTurnsAfterKill, budget.left() - after_term);
  (void)chat::end_turns_for_exit(**state, *(*services)->runtime,
                                 {after_term, std::max(std::chrono::milliseconds::zero(), after_kill)});
}

namespace {

void end_left_running(const QuitBudget& budget) {
  if (!base::process::end_left_running(budget.take(kLeftRunningAtQuit))) {
    base::log::warn(log_targets::kApp, "a program left running past its time limit outlived the quit",
                    {{"action", "end_left_running"}, {"outcome", "not_settled"}});
  }
}

}  // namespace

void stop_for_exit(platform::App& app, const QuitBudget& budget) {
  // No service call is waited out: each ends at once and its command answers.
  if (auto services = app.state<session::SessionServices>(); services && (*services)->runtime) {
    (*services)->runtime->cancel_service_calls();
  }
  // Signalled first so the socket winds down while the turns and the daemon stop; joined
  // before the loop ends, since the task emits through the engine that dies before
  // managed state.
  if (auto socket = app.state<chat::SyncWsHandle>()) (void)(*socket)->send_stop();
  stop_folder_sync(app);
  // Before the turns: a start of the bridge under way runs the tool on a long-lived
  // thread, which the turns' bounded wait would otherwise take for a turn.
  stop_agent_shell_on_exit(app, budget);
  end_chat_turns(app, budget);
  // What a time limit only stopped waiting for (the provider's work, its installer): the
  // work's stop above ends what is still waited for.
  end_left_running(budget);
  stop_live_task_socket(app);
  chat::debuglog::session_end();
}

void on_run_event(platform::App& app, platform::RunEvent& event) {
  if (std::holds_alternative<platform::ExitRequested>(event)) stop_for_exit(app, QuitBudget(kQuitWaits));
}

void on_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  if (std::holds_alternative<platform::Destroyed>(event)) chat::debuglog::session_end();  // acts once
  if (window.label() != kMainWindow) return;
  if (auto* close = std::get_if<platform::CloseRequested>(&event)) {
    // The application lives on in the tray; a failure to hide still keeps the window.
    (void)window.hide();
    close->prevent = true;
    return;
  }
  if (auto* focus = std::get_if<platform::FocusChanged>(&event); focus != nullptr && focus->focused) {
    app.emit("window:focused");
  }
  if (std::holds_alternative<platform::FocusChanged>(event) || std::holds_alternative<platform::Resized>(event) ||
      std::holds_alternative<platform::ThemeChanged>(event)) {
    app.emit("chrome:insets", safe_area::read(window).to_json());
  }
}

void start_logging() {
  log::init();
  base::log::info(log_targets::kApp, "kestrelon app core starting", {{"action", "app_start"}});
}

std::expected<Prepared, Fatal> prepare(const ContextBuilder& build_context) {
  Prepared prepared;
  platform::Builder& builder = prepared.builder;
  builder.plugin(platform::Plugin::shell)
      .plugin(platform::Plugin::dialog)
      .plugin(platform::Plugin::opener)  // never opens links clicked in a page by itself
      .plugin(platform::Plugin::deep_link);

  const auto data_dir = tool::paths::data_dir();
  auto store = open_app_store(data_dir);
  if (!store) return std::unexpected(Fatal{"open local store: " + store.error().message});
  builder.manage<AppState>(std::move(*store));
  std::optional<std::filesystem::path> settings_path;
  if (data_dir) settings_path = settings::settings_file(*data_dir);
  builder.manage<settings::SettingsState>(std::move(settings_path));
  builder.manage<SsoState>();
  builder.manage<BrowserState>();
  builder.manage<self_upgrade::UpgradeState>();

  prepared.runtime = std::make_shared<commands::AsyncRuntime>();
  builder.manage<session::SessionServices>(session::SessionServices{prepared.runtime, {}});
  builder.on_command(commands::Dispatcher(commands::app_commands(), prepared.runtime));
  builder.setup(run_setup_hook);
  builder.on_window_event(on_window_event);

  auto context = build_on_own_thread(build_context);
  if (!context) return std::unexpected(Fatal{"could not start the thread that builds the application context: " + context.error()});
  if (!*context) return std::unexpected(Fatal{"the generated application context failed during creation: " + context->error()});
  prepared.config = std::move(**context);
  return prepared;
}

int run(const ContextBuilder& build_context, const InstanceClaim& claim, const AppBuilder& build_app,
        std::ostream& errors, const FatalNotice& notice) {
  start_logging();
  auto claimed = claim();
  if (!claimed) {
    errors << "the application could not start: " << claimed.error() << '\n';
    return 1;
  }
  if (!*claimed) return 0;
  auto prepared = prepare(build_context);
  if (!prepared) {
    // A store it cannot open (one a newer version wrote, say) ends the start before any
    // window: the reason would otherwise reach only a terminal the user may not have.
    errors << prepared.error().message << '\n';
    if (notice) notice(prepared.error().message);
    return prepared.error().exit_code;
  }
  // Outlives the application, so that taking it down is bounded too.
  QuitDeadline deadline(kQuitLimit);
  auto app = build_app(std::move(prepared->builder), std::move(prepared->config));
  if (!app) {
    errors << "the application could not be built: " << app.error().message << '\n';
    return 101;
  }
  // From the exit request on, the quit's waits share one deadline.
  std::optional<QuitBudget> budget;
  auto ended = (*app)->run([&](platform::App& running, platform::RunEvent& event) {
    // The exit is never refused: from here on the process has its limit.
    if (auto* exit = std::get_if<platform::ExitRequested>(&event)) {
      deadline.arm(exit->code.value_or(0));
      if (!budget) budget.emplace(kQuitWaits);
      stop_for_exit(running, *budget);
    }
  });
  const bool exit_requested = budget.has_value();
  const QuitBudget after_loop = budget.value_or(QuitBudget(kQuitWaits));
  // A loop that ended without an exit request.
  stop_folder_sync(**app);
  stop_live_task_socket(**app);
  end_chat_turns(**app, after_loop);
  prepared->runtime->shutdown();
  // With every task ended, nothing leaves a program running any more.
  end_left_running(after_loop);
  // A start ended at the exit request may still have left a daemon that came up after
  // every stop; with every task ended nothing starts it again.
  if (exit_requested) agent_shell::signal_stop();
  if (!ended) {
    errors << "the application ended with an error: " << ended.error().message << '\n';
    return 101;
  }
  return *ended;
}

}  // namespace app
