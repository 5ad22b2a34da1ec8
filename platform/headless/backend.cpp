/*
 * Plays the desktop's part in the application loop without a screen: windows become entries in
 * maps, and system events are direct calls into the attached Host. Posted work runs when
 * run_until_idle drains the Host's tasks, and wake raises a flag that makes a sleeping run_loop or
 * run_until drain again. attach has to come first, since the loop, window creation and events use
 * what it stores. Window state is kept by label and outlives the window object, which is held here
 * only weakly.
 */
#include "platform/headless/backend.h"

#include <utility>

#include "platform/internal/page_protocol.h"

namespace platform::headless {

HeadlessBackend::HeadlessBackend()
    : tray_(*this), menu_bar_(*this), dialogs_(*this), opener_(*this), clipboard_(*this) {}

void HeadlessBackend::attach(internal::Host& host, MainThread main_thread) {
  host_ = &host;
  main_thread_ = std::move(main_thread);
}

void HeadlessBackend::wake() {
  {
    // The flag is set under the mutex the waiters hold, so a wake that lands between a drain and
    // the following wait is still seen; a notification alone would be lost there.
    std::lock_guard lock(wake_mutex_);
    pending_wake_ = true;
  }
  woken_.notify_all();
}

std::expected<std::shared_ptr<internal::WindowBase>, Error> HeadlessBackend::create_window(const WindowRecord& record) {
  auto url = internal::app_page_url(app_scheme, record.url);
  if (!url) return std::unexpected(url.error());
  WindowState& state = states_[record.label];
  state = WindowState{record, *url, record.title, record.size, std::nullopt, record.visible, false, false, {}, {}, {}};
  auto window = std::make_shared<HeadlessWindow>(*this, state, *main_thread_);
  windows_[record.label] = window;
  // Posted rather than done at once, and looked up again by label, because the window may be gone
  // when the task runs.
  if (record.visible && record.focus) {
    main_thread_->post([this, label = record.label] {
      if (HeadlessWindow* made = live_window(label)) focus(*made, true);
    });
  }
  return window;
}

void HeadlessBackend::start() {
  if (started_) return;
  // Set before the call, so a nested start() does nothing, as does run_loop's own start() after
  // the harness has started the loop.
  started_ = true;
  host_->loop_started();
}

std::expected<int, Error> HeadlessBackend::run_loop() {
  start();
  while (!exit_code_) {
    run_until_idle();
    std::unique_lock lock(wake_mutex_);
    woken_.wait(lock, [&] { return pending_wake_ || exit_code_.has_value(); });
    pending_wake_ = false;
  }
  return *exit_code_;
}

void HeadlessBackend::quit_loop(int code) {
  // The first code wins: quit_loop(3) followed by quit_loop(0) makes run_loop return 3.
  if (!exit_code_) exit_code_ = code;
  wake();
}

std::size_t HeadlessBackend::run_until_idle() {
  // Tasks may post more tasks, so batches run until one is empty: batches of 3, 1 and 0 return 4.
  std::size_t ran = 0;
  while (const std::size_t batch = host_->run_main_tasks()) ran += batch;
  return ran;
}

bool HeadlessBackend::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Fixed once, so repeated wakes don't extend the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    run_until_idle();
    if (done()) return true;
    std::unique_lock lock(wake_mutex_);
    if (!woken_.wait_until(lock, deadline, [&] { return pending_wake_; })) return done();
    pending_wake_ = false;
  }
}

std::expected<void, Error> HeadlessBackend::register_url_scheme(std::string_view scheme) {
  std::lock_guard lock(recorded_mutex);
  recorded.registered_schemes.emplace_back(scheme);
  return {};
}

std::filesystem::path HeadlessBackend::default_resources_dir() const {
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

WindowState* HeadlessBackend::state(std::string_view label) {
  const auto found = states_.find(label);
  return found == states_.end() ? nullptr : &found->second;
}

HeadlessWindow* HeadlessBackend::live_window(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return nullptr;
  auto window = found->second.lock();
  return window && !window->is_destroyed() ? window.get() : nullptr;
}

void HeadlessBackend::raise(HeadlessWindow& window, WindowEvent event) { host_->window_event(window, event); }

bool HeadlessBackend::request_close_of(HeadlessWindow& window) {
  WindowEvent event = CloseRequested{};
  host_->window_event(window, event);
  // The handler's veto is read back from the same event object, which is why this doesn't go
  // through raise(): that takes the event by value.
  if (std::get<CloseRequested>(event).prevent) return false;
  (void)window.destroy();
  return true;
}

void HeadlessBackend::raise_later(std::string_view label, WindowEvent event) {
  // The system reports focus and size changes after the call that caused them.
  main_thread_->post([this, label = std::string(label), event] {
    if (HeadlessWindow* window = live_window(label)) raise(*window, event);
  });
}

void HeadlessBackend::focus(HeadlessWindow& window, bool focused) {
  WindowState* own = state(window.label());
  if (own->focused == focused) return;
  if (focused) {
    // The old holder loses focus first: moving it from a to b raises FocusChanged{false} on a,
    // then FocusChanged{true} on b. A state whose window is gone is cleared without an event.
    for (auto& [label, other] : states_) {
      if (&other == own || !other.focused) continue;
      other.focused = false;
      if (HeadlessWindow* w = live_window(label)) raise(*w, FocusChanged{false});
    }
  }
  own->focused = focused;
  raise(window, FocusChanged{focused});
}

std::optional<Answer> HeadlessBackend::answer(std::uint64_t call) const {
  const auto found = answers_.find(call);
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

void HeadlessBackend::note_answer(const PageAnswer& answer) { answers_.insert_or_assign(answer.id, answer.answer); }

}  // namespace platform::headless
