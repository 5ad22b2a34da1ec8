/*
 * Lets a test act as page, user and system by turning its calls into direct calls on the backend,
 * its parts and the Host behind it. create() hands the backend over to the App and keeps only a
 * reference, so the App has to live as long as the harness uses it. Requests go in through the
 * Host under a fresh call id, and their answers are looked up in the backend by that id. Posted
 * work makes progress only while one of the run functions is draining tasks.
 */
#include "platform/headless/harness.h"

#include <algorithm>
#include <utility>

#include "platform/headless/backend.h"
#include "platform/internal/engine.h"

namespace platform::headless {

namespace {

constexpr std::string_view kPage = "headless-page";

}  // namespace

std::unique_ptr<Harness> Harness::create(Builder&& builder, AppConfig config) {
  auto backend = std::make_unique<HeadlessBackend>();
  // Taken before the pointer is moved away; the object itself stays where it is.
  HeadlessBackend& own = *backend;
  // Copied here because config is moved from on the next line.
  own.app_scheme = config.app_scheme;
  auto app = internal::Engine::assemble(std::move(builder), std::move(config), std::move(backend));
  return std::make_unique<Harness>(std::move(app), own);
}

Harness::Harness(std::unique_ptr<App> app, HeadlessBackend& backend) : app_(std::move(app)), backend_(backend) {}

Harness::~Harness() = default;

void Harness::start(RunEventHandler on_run_event) {
  // The core is the only Host there is.
  static_cast<internal::Engine&>(backend_.host()).set_run_event_handler(std::move(on_run_event));
  // Comes after the handler is set, so events raised while the loop starts can reach it.
  backend_.start();
}

std::size_t Harness::run_until_idle() { return backend_.run_until_idle(); }

bool Harness::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return backend_.run_until(done, limit);
}

std::optional<int> Harness::exit_code() const { return backend_.exit_code(); }

std::expected<std::uint64_t, Error> Harness::invoke(std::string_view window, std::string name, Payload payload) {
  HeadlessWindow* target = backend_.live_window(window);
  if (target == nullptr) return std::unexpected(Error{"no live window `" + std::string(window) + "`"});
  // Taken only once the window is found, so a refused call uses up no id.
  const std::uint64_t id = backend_.next_call_id();
  backend_.host().page_request(*target, internal::PageRequest{std::string(kPage), id, std::move(name), std::move(payload)});
  return id;
}

std::optional<Answer> Harness::answer(std::uint64_t call) const { return backend_.answer(call); }

std::expected<Answer, Error> Harness::call(std::string_view window, std::string name, Payload payload,
                                           std::chrono::milliseconds limit) {
  // The name is copied, not moved, because the timeout message below still needs it.
  auto id = invoke(window, name, std::move(payload));
  if (!id) return std::unexpected(id.error());
  // Waiting runs all posted tasks, not just those of this call. Running out of time doesn't cancel
  // the call.
  if (!run_until([&] { return answer(*id).has_value(); }, limit)) {
    return std::unexpected(Error{"no answer to " + name + " in time"});
  }
  return *answer(*id);
}

// Points at the live entry, not a snapshot: later changes show through it, including those of a
// new window under the same label.
const WindowState* Harness::window(std::string_view label) const { return backend_.state(label); }

const ChildViewState* Harness::child_view(std::string_view window, std::string_view label) const {
  const WindowState* state = backend_.state(window);
  if (state == nullptr) return nullptr;
  const auto& views = state->child_views;
  // Searches from the back because a label can occur again: with views a, b, a, asking for a gives
  // the third. The pointer is into a vector, so adding another child view can invalidate it.
  const auto found = std::ranges::find_if(views.rbegin(), views.rend(), [&](const auto& v) { return v.record.label == label; });
  return found == views.rend() ? nullptr : &*found;
}

bool Harness::request_close(std::string_view window) {
  HeadlessWindow* target = backend_.live_window(window);
  // False both when no live window has the label and when a handler prevented the close.
  return target != nullptr && backend_.request_close_of(*target);
}

void Harness::set_focus(std::string_view window, bool focused) {
  if (HeadlessWindow* target = backend_.live_window(window)) backend_.focus(*target, focused);
}

void Harness::resize(std::string_view window, Size size) {
  HeadlessWindow* target = backend_.live_window(window);
  if (target == nullptr) return;
  // Stored before the event is raised, so a handler that asks for the size gets the new one. A
  // live window has a state entry, hence no null test.
  backend_.state(window)->size = size;
  backend_.raise(*target, Resized{size});
}

void Harness::place(std::string_view window, Geometry geometry) {
  // Needs only a state entry, so it also works on a window that is already destroyed.
  if (WindowState* state = backend_.state(window)) state->geometry = geometry;
}

void Harness::change_theme(Theme theme) {
  // Set before any event, so a window asked for its theme in a handler can already report the new
  // one.
  backend_.theme = theme;
  for (const std::string& label : app_->window_labels()) {
    if (HeadlessWindow* target = backend_.live_window(label)) backend_.raise(*target, ThemeChanged{theme});
  }
}

void Harness::open_urls(std::vector<std::string> urls) { backend_.host().urls_opened(std::move(urls)); }

void Harness::reopen() { backend_.host().reopened(); }

void Harness::answer_next_dialog(std::optional<std::vector<std::filesystem::path>> paths) {
  // stays_open keeps its default of false, so an unset paths counts as the answer itself and not
  // as a dialog left open.
  backend_.dialogs_.scripted.push_back({std::move(paths)});
}

void Harness::leave_next_dialog_open() { backend_.dialogs_.scripted.push_back({std::nullopt, true}); }

std::size_t Harness::open_dialogs() const { return backend_.dialogs_.open_dialogs.size(); }

bool Harness::close_open_dialog(std::optional<std::vector<std::filesystem::path>> paths) {
  auto& open = backend_.dialogs_.open_dialogs;
  if (open.empty()) return false;
  // Moved out and removed before the call, so the callback can open another dialog without
  // disturbing the queue, and open_dialogs() no longer counts this one.
  DialogDone done = std::move(open.front());
  open.pop_front();
  done(std::move(paths));
  return true;
}

const Recorded& Harness::recorded() const { return backend_.recorded; }

const TrayState& Harness::tray() const { return backend_.tray_.state; }

void Harness::activate_tray_item(const std::string& id) {
  // The id is passed on without being checked against the menu; with no handler set, nothing
  // happens.
  if (backend_.tray_.item_handler) backend_.tray_.item_handler(id);
}

void Harness::activate_tray() {
  if (backend_.tray_.activate_handler) backend_.tray_.activate_handler();
}

const std::vector<Submenu>& Harness::menu_bar() const { return backend_.menu_bar_.menus; }

void Harness::activate_menu_item(const std::string& id) {
  if (backend_.menu_bar_.item_handler) backend_.menu_bar_.item_handler(id);
}

void Harness::activate_standard_action(StandardAction action) {
  backend_.recorded.standard_actions.push_back(action);
  // Only quit goes on to the Host; for the other actions the record above is the whole effect.
  if (action == StandardAction::quit) backend_.host().quit_requested();
}

}  // namespace platform::headless
