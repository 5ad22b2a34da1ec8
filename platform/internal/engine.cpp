/*
 * Runs the application between a platform backend and the app's own handlers. assemble() builds
 * and connects the parts, run() enters the backend's loop, and loop_started() creates the
 * configured windows, runs the setup hook and sets ready_. Page calls and links that arrive
 * earlier are held and passed on then. Answers and events for pages travel through the main queue,
 * and an answer finds its window again by label. begin_exit() asks the app, destroys the windows
 * and stops the loop; once it goes ahead, exiting_ keeps it from running again.
 */
#include "platform/internal/engine.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "base/log.h"
#include "platform/command_failure.h"
#include "platform/internal/label.h"
#include "platform/log_target.h"

namespace platform::internal {

namespace {

// "MyApp:open" gives "myapp"; text without a colon gives an empty string.
std::string lower_scheme(std::string_view url) {
  const auto colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

// Stands in for a plugin that was not added: every call fails, nothing is shown.
class MissingDialogs final : public Dialogs {
 public:
  explicit MissingDialogs(MainThread main) : main_(std::move(main)) {}
  void open(OpenDialog, DialogDone done) override {
    base::log::warn(platform::kLog, "a file dialog was asked for without the dialog plugin", {{"action", "dialog_open"}});
    // The answer goes through the queue like that of the headless dialogs, so a caller sees the
    // same order with or without the plugin; nullopt tells it that nothing was chosen.
    main_.post([done = std::move(done)] { done(std::nullopt); });
  }

 private:
  MainThread main_;
};

class MissingOpener final : public Opener {
 public:
  std::expected<void, Error> open_url(std::string_view) override { return missing(); }
  std::expected<void, Error> open_path(const std::filesystem::path&) override { return missing(); }
  std::expected<void, Error> reveal(const std::filesystem::path&) override { return missing(); }

 private:
  static std::unexpected<Error> missing() { return std::unexpected(Error{"the opener plugin is not installed"}); }
};

// An empty handler is skipped, and an exception is logged and goes no further, so it cannot unwind
// into the backend's loop. Arguments pass through by reference, which lets a handler change an
// event that the caller reads afterwards, as begin_exit() does with `prevent`.
template <class Handler, class... Args>
void call_guarded(std::string_view what, Handler& handler, Args&&... args) {
  if (!handler) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    base::log::error(platform::kLog, "a handler failed", {{"action", what}, {"outcome", "exception"}, {"error", e.what()}});
  } catch (...) {
    base::log::error(platform::kLog, "a handler failed", {{"action", what}, {"outcome", "exception"}});
  }
}

}  // namespace

// Holds the app's link handler and the latest batch of links. deliver() replaces the batch before
// it calls the handler, so current() already answers the new links from inside it, and links that
// came before a handler was set can still be read there.
class DeepLinkHub final : public DeepLinks {
 public:
  explicit DeepLinkHub(Engine& engine) : engine_(engine) {}

  std::expected<void, Error> register_scheme(std::string_view scheme) override {
    if (!engine_.has_plugin(Plugin::deep_link)) return std::unexpected(Error{"the deep-link plugin is not installed"});
    const auto& schemes = engine_.config().deep_link_schemes;
    // The comparison is exact, so the scheme must be written just as in the configuration.
    if (std::ranges::find(schemes, scheme) == schemes.end()) {
      return std::unexpected(Error{"`" + std::string(scheme) + "` is not one of the application's link schemes"});
    }
    return engine_.backend().register_url_scheme(scheme);
  }
  void on_open(UrlsOpened handler) override { handler_ = std::move(handler); }
  std::vector<std::string> current() const override { return current_; }

  void deliver(std::vector<std::string> urls) {
    current_ = std::move(urls);
    call_guarded("deep_link_open", handler_, current_);
  }

 private:
  Engine& engine_;
  UrlsOpened handler_;
  std::vector<std::string> current_;
};

Json command_not_found(std::string_view name) { return Json("Command " + std::string(name) + " not found"); }

std::unique_ptr<App> Engine::assemble(Builder&& builder, AppConfig config, std::unique_ptr<Backend> backend) {
  std::shared_ptr<ManagedState> state = builder.state_;
  auto engine = std::make_unique<Engine>(Passkey{}, std::move(builder), std::move(config), std::move(backend));
  // The App takes over the unique_ptr below, but the Engine itself does not move, so this
  // reference stays good. The App owns the Engine, which points back to it through app_.
  Engine& core = *engine;
  auto app = std::make_unique<App>(AppKey{}, std::move(state), std::move(engine));
  core.app_ = app.get();
  // The backend learns its Host before the queue can wake it; the other way round, a wake could
  // reach a backend with nobody to report to.
  core.backend_->attach(core, core.main_thread_);
  core.queue_->set_wake([&backend = *core.backend_] { backend.wake(); });
  return app;
}

// The thread that constructs the engine becomes the main thread, as main_thread_ is bound to its
// id here; run(), create_window() and window() refuse calls from others.
Engine::Engine(Passkey, Builder&& builder, AppConfig config, std::unique_ptr<Backend> backend)
    : config_(std::move(config)),
      plugins_(std::move(builder.plugins_)),
      on_command_(std::move(builder.on_command_)),
      setup_(std::move(builder.setup_)),
      on_window_event_(std::move(builder.on_window_event_)),
      backend_(std::move(backend)),
      queue_(std::make_shared<TaskQueue>()),
      main_thread_(queue_, std::this_thread::get_id()),
      deep_links_(std::make_unique<DeepLinkHub>(*this)),
      missing_dialogs_(std::make_unique<MissingDialogs>(main_thread_)),
      missing_opener_(std::make_unique<MissingOpener>()) {}

Engine::~Engine() {
  // Answers still queued or still to come have no page left to reach.
  queue_->close();
  // The held calls are dropped after the queue is closed, so whatever their replies still post
  // while being destroyed meets a closed queue.
  before_setup_.clear();
}

bool Engine::has_plugin(Plugin plugin) const { return std::ranges::find(plugins_, plugin) != plugins_.end(); }

// The engine's own refusals come before the backend is asked, so a refused record leaves no native
// window behind. The resolved URL is only a check here; the backend gets the record as it was
// given. A label becomes free again once window_event() has removed its destroyed window.
std::expected<std::shared_ptr<Window>, Error> Engine::create_window(const WindowRecord& record) {
  if (auto on_main = require_main_thread(main_thread_, "create a window"); !on_main) {
    return std::unexpected(on_main.error());
  }
  if (!is_valid_label(record.label)) return std::unexpected(Error{"`" + record.label + "` is not a valid window label"});
  const auto same = [&](const auto& w) { return w->label() == record.label; };
  if (std::ranges::any_of(windows_, same)) {
    return std::unexpected(Error{"a window labelled `" + record.label + "` already exists"});
  }
  if (auto url = app_page_url(config_.app_scheme, record.url); !url) return std::unexpected(url.error());
  auto made = backend_->create_window(record);
  if (!made) return std::unexpected(made.error());
  windows_.push_back(*made);
  return std::shared_ptr<Window>(std::move(*made));
}

std::expected<std::shared_ptr<Window>, Error> Engine::window(std::string_view label) const {
  if (auto on_main = require_main_thread(main_thread_, "look up a window"); !on_main) {
    return std::unexpected(on_main.error());
  }
  for (const auto& w : windows_) {
    if (w->label() == label) return std::shared_ptr<Window>(w);
  }
  return std::unexpected(Error{"no window labelled `" + std::string(label) + "`"});
}

std::vector<std::string> Engine::window_labels() const {
  std::vector<std::string> labels;
  // There is no way to report an error here, so an empty list from another thread does not mean
  // that there are no windows.
  if (!main_thread_.is_current()) return labels;
  for (const auto& w : windows_) labels.push_back(w->label());
  return labels;
}

void Engine::emit(std::optional<std::string> target, std::string event, Json payload) {
  main_thread_.post([this, target = std::move(target), message = PageMessage(PageEvent{std::move(event), std::move(payload)})] {
    // The loop runs over a copy, because a delivery that creates or destroys a window would change
    // windows_ under it; the copy also keeps each window alive. The receivers are picked when the
    // task runs, so a window created after emit() but before this point gets the event too.
    const auto windows = windows_;
    for (const auto& w : windows) {
      if (!target || w->label() == *target) w->deliver(message);
    }
  });
}

// Labels are unique among windows_, so the first match is the one. An answer whose window closed
// while the call was running is dropped with a debug line, not treated as an error.
void Engine::deliver(const std::string& window, const PageMessage& message) {
  for (const auto& w : windows_) {
    if (w->label() == window) {
      w->deliver(message);
      return;
    }
  }
  base::log::debug(platform::kLog, "an answer found its window gone", {{"action", "deliver_answer"}, {"window", window}});
}

void Engine::request_exit(int code) {
  // Posting lets other threads ask for an exit. The app can still prevent it in begin_exit(), and
  // the caller is not told of that.
  main_thread_.post([this, code] { begin_exit(code); });
}

Dialogs& Engine::dialogs() { return has_plugin(Plugin::dialog) ? backend_->dialogs() : *missing_dialogs_; }

Opener& Engine::opener() { return has_plugin(Plugin::opener) ? backend_->opener() : *missing_opener_; }

DeepLinks& Engine::deep_links() { return *deep_links_; }

std::filesystem::path Engine::resources_dir() const {
  return config_.resources_dir ? *config_.resources_dir : backend_->default_resources_dir();
}

std::expected<int, Error> Engine::run(RunEventHandler on_run_event) {
  if (auto on_main = require_main_thread(main_thread_, "run the loop"); !on_main) return std::unexpected(on_main.error());
  // running_ catches a call from inside the loop, exiting_ one made after the application has
  // exited.
  if (running_ || exiting_) return std::unexpected(Error{"the loop runs once per application"});
  on_run_event_ = std::move(on_run_event);
  running_ = true;
  auto code = backend_->run_loop();
  running_ = false;
  // A failed start leaves the loop through quit_loop(1), so without this line the caller would get
  // a bare code instead of the reason.
  if (setup_error_) return std::unexpected(*setup_error_);
  return code;
}

void Engine::loop_started() {
  // A quit that came before the loop's first turn (a signal at start-up) starts nothing.
  if (started_ || exiting_) return;
  started_ = true;
  for (const WindowRecord& record : config_.windows) {
    // The first failure ends the start: the windows after it are not created and the setup hook
    // does not run.
    if (auto made = create_window(record); !made) {
      setup_error_ = Error{"window `" + record.label + "` could not be created: " + made.error().message};
      base::log::error(platform::kLog, "a configured window could not be created",
                       {{"action", "create_window"}, {"window", record.label}, {"error", made.error().message}});
      backend_->quit_loop(1);
      return;
    }
  }
  // The hook runs with the configured windows in place but ready_ still false, so calls their
  // pages make meanwhile are held until it has succeeded.
  if (setup_) {
    std::expected<void, Error> done;
    try {
      done = setup_(*app_);
    } catch (const std::exception& e) {
      done = std::unexpected(Error{std::string("the setup hook threw: ") + e.what()});
    } catch (...) {
      done = std::unexpected(Error{"the setup hook threw"});
    }
    if (!done) {
      setup_error_ = done.error();
      base::log::error(platform::kLog, "the setup hook failed", {{"action", "setup"}, {"error", done.error().message}});
      backend_->quit_loop(1);
      return;
    }
  }
  // This must be set before the held work is passed on, or urls_opened() below would just hold the
  // links again. The held calls go out first, in the order they came.
  ready_ = true;
  auto waiting = std::exchange(before_setup_, {});
  for (Invocation& invocation : waiting) dispatch(std::move(invocation));
  if (!urls_before_setup_.empty()) urls_opened(std::exchange(urls_before_setup_, {}));
}

std::size_t Engine::run_main_tasks() { return queue_->run_pending(); }

void Engine::page_request(WindowBase& window, PageRequest request) {
  // The sink keeps copies of the label, page and id instead of the window, since the answer may
  // come after the window is gone. It posts, so a command can be answered from another thread
  // while deliver() runs on the main one.
  Reply::Sink sink = [this, main = main_thread_, window = window.label(), page = request.page,
                      id = request.id](Answer answer) {
    main.post([this, window, message = PageMessage(PageAnswer{page, id, std::move(answer)})] { deliver(window, message); });
  };
  Invocation invocation{request.name, std::move(request.payload), window.label(), Reply(request.name, std::move(sink))};
  if (!ready_) {
    before_setup_.push_back(std::move(invocation));
    return;
  }
  dispatch(std::move(invocation));
}

void Engine::page_refused(WindowBase& window, PageCall call, std::string_view why) {
  Answer refusal = std::unexpected(refused_call(call.name, why));
  // A refusal needs no handler, so it is posted at once even before setup is done, and carries the
  // call's own page and id so that the page can match it.
  main_thread_.post([this, window = window.label(), message = PageMessage(PageAnswer{std::move(call.page), call.id, std::move(refusal)})] {
    deliver(window, message);
  });
}

// Names that start with "plugin:" go to the built-in commands and do not reach the app's handler.
// For the rest, true from the handler means it has answered or will answer, and false means it
// does not know the command, which is then rejected as not found.
void Engine::dispatch(Invocation invocation) {
  if (invocation.command.starts_with("plugin:")) {
    run_plugin_command(*this, invocation);
    return;
  }
  try {
    if (on_command_ && on_command_(*app_, invocation)) return;
  } catch (const std::exception& e) {
    base::log::error(platform::kLog, "the command handler threw",
                     {{"action", "dispatch"}, {"command", invocation.command}, {"error", e.what()}});
    // The handler may have answered before it threw, so only a pending reply is rejected. The
    // exception's text goes to the log alone; the page gets a failure made from the command's
    // name.
    if (invocation.reply.pending()) invocation.reply.reject(command_failure(invocation.command));
    return;
  } catch (...) {
    base::log::error(platform::kLog, "the command handler threw", {{"action", "dispatch"}, {"command", invocation.command}});
    if (invocation.reply.pending()) invocation.reply.reject(command_failure(invocation.command));
    return;
  }
  // The handler said no but has already used or taken the reply, so a "not found" would be a
  // second answer; the contradiction is only logged.
  if (!invocation.reply.pending()) {
    base::log::error(platform::kLog, "the command handler declined a command it had answered or taken",
                     {{"action", "dispatch"}, {"command", invocation.command}});
    return;
  }
  invocation.reply.reject(command_not_found(invocation.command));
}

void Engine::window_event(WindowBase& window, WindowEvent& event) {
  const bool destroyed = std::holds_alternative<Destroyed>(event);
  // Marked before the handler runs, so the app already sees the window as destroyed. It leaves
  // windows_ only after the handler, because that entry may be what keeps `window` alive.
  if (destroyed) window.mark_destroyed();
  call_guarded("window_event", on_window_event_, *app_, window, event);
  if (!destroyed) return;
  std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
  // Losing the last window asks for an exit without a code, which the app can tell from a quit,
  // whose code is 0. Windows lost before ready_ do not end the program, and exiting_ covers those
  // that begin_exit() destroys itself.
  if (windows_.empty() && ready_ && !exiting_) begin_exit(std::nullopt);
}

void Engine::urls_opened(std::vector<std::string> urls) {
  std::erase_if(urls, [&](const std::string& url) {
    // Only the link's scheme is lowered, so configured schemes must be in lower case to match.
    const bool ours = std::ranges::find(config_.deep_link_schemes, lower_scheme(url)) != config_.deep_link_schemes.end();
    if (!ours) base::log::warn(platform::kLog, "a link of another scheme was handed to the app and dropped", {{"action", "deep_link_open"}});
    return !ours;
  });
  if (urls.empty()) return;
  if (!has_plugin(Plugin::deep_link)) {
    base::log::warn(platform::kLog, "links arrived without the deep-link plugin", {{"action", "deep_link_open"}});
    return;
  }
  if (!ready_) {
    // Batches that arrive before setup is done are joined in order and later delivered as one.
    urls_before_setup_.insert(urls_before_setup_.end(), urls.begin(), urls.end());
    return;
  }
  deep_links_->deliver(std::move(urls));
}

void Engine::reopened() {
  // Unlike early links, an early second start is dropped, not held.
  if (!ready_) return;
  RunEvent event = Reopened{};
  raise(event);
}

void Engine::quit_requested() { begin_exit(0); }

void Engine::begin_exit(std::optional<int> code) {
  if (exiting_) return;
  RunEvent requested = ExitRequested{code, false};
  raise(requested);
  // exiting_ is still false here, so a prevented exit leaves the engine as it was and a later
  // request asks the app again.
  if (std::get<ExitRequested>(requested).prevent) return;
  exiting_ = true;
  // Destroying a window comes back through window_event(), which erases it from windows_, so the
  // loop needs its own copy.
  const auto windows = windows_;
  for (const auto& w : windows) {
    if (!w->is_destroyed()) (void)w->destroy();
  }
  // A missing code becomes 0, and the code is read back after the handler: if the last window
  // closes and the handler sets 3, the loop ends with 3.
  RunEvent exit = Exit{code.value_or(0)};
  raise(exit);
  backend_->quit_loop(std::get<Exit>(exit).code);
}

void Engine::raise(RunEvent& event) {
  call_guarded("run_event", on_run_event_, *app_, event);
}

}  // namespace platform::internal
