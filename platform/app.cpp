/*
 * Collects an application's plugins and handlers in a Builder, and offers the application itself
 * as App, a thin front that hands its calls to the engine it owns. Builder's methods return the
 * builder, so they can be chained. App keeps no copy of configuration, windows or plugins: each
 * call asks the engine again. The tray, menu bar and clipboard come from the engine's backend, the
 * dialogs, opener and deep links from the engine itself.
 */
#include <algorithm>
#include <utility>

#include "platform/internal/engine.h"
#include "platform/platform.h"

namespace platform {

std::string_view plugin_name(Plugin plugin) {
  switch (plugin) {
    case Plugin::shell:
      return "shell";
    case Plugin::dialog:
      return "dialog";
    case Plugin::opener:
      return "opener";
    case Plugin::deep_link:
      return "deep-link";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new plugin is not named here.
  return "unknown";
}

Builder& Builder::plugin(Plugin plugin) {
  // Adding a plugin twice keeps one entry, at its first position.
  if (std::ranges::find(plugins_, plugin) == plugins_.end()) plugins_.push_back(plugin);
  return *this;
}

// There is one handler, not a list: a second call replaces the first. The setup hook and the
// window event handler work the same way.
Builder& Builder::on_command(CommandHandler handler) {
  on_command_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  on_window_event_ = std::move(handler);
  return *this;
}

App::App(internal::AppKey, std::shared_ptr<ManagedState> state, std::unique_ptr<internal::Engine> engine)
    : state_(std::move(state)), engine_(std::move(engine)) {}

// Defined here, after internal/engine.h, because destroying the engine through its unique_ptr
// needs the complete type.
App::~App() = default;

const AppConfig& App::config() const { return engine_->config(); }
bool App::has_plugin(Plugin plugin) const { return engine_->has_plugin(plugin); }

std::expected<std::shared_ptr<Window>, Error> App::create_window(const WindowRecord& record) {
  return engine_->create_window(record);
}
std::expected<std::shared_ptr<Window>, Error> App::window(std::string_view label) const { return engine_->window(label); }
std::vector<std::string> App::window_labels() const { return engine_->window_labels(); }

// The empty target is what sets this apart from emit_to, which passes a window's label to the same
// engine call.
void App::emit(std::string event, Json payload) { engine_->emit(std::nullopt, std::move(event), std::move(payload)); }
void App::emit_to(std::string window, std::string event, Json payload) {
  engine_->emit(std::move(window), std::move(event), std::move(payload));
}

MainThread App::main_thread() const { return engine_->main_thread(); }
bool App::post_to_main(std::function<void()> task) const { return engine_->main_thread().post(std::move(task)); }
bool App::on_main_thread() const { return engine_->main_thread().is_current(); }
void App::request_exit(int code) { engine_->request_exit(code); }

Tray& App::tray() { return engine_->backend().tray(); }
MenuBar& App::menu_bar() { return engine_->backend().menu_bar(); }
Clipboard& App::clipboard() { return engine_->backend().clipboard(); }
Dialogs& App::dialogs() { return engine_->dialogs(); }
Opener& App::opener() { return engine_->opener(); }
DeepLinks& App::deep_links() { return engine_->deep_links(); }
std::filesystem::path App::resources_dir() const { return engine_->resources_dir(); }

std::expected<int, Error> App::run(RunEventHandler on_run_event) { return engine_->run(std::move(on_run_event)); }

}  // namespace platform
