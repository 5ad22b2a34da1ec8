// The headless backend's parts, shared by its sources and the Harness.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/headless/harness.h"
#include "platform/internal/backend.h"

namespace platform::headless {

class HeadlessBackend;

// A window whose visible, focused and size getters read the WindowState it shares with the
// backend, so a change the harness makes there, such as a resize, shows at once.
class HeadlessWindow final : public internal::WindowBase {
 public:
  HeadlessWindow(HeadlessBackend& backend, WindowState& state, MainThread main_thread);
  void deliver(const PageMessage& message) override;

 private:
  std::expected<void, Error> do_show() override;
  std::expected<void, Error> do_hide() override;
  std::expected<void, Error> do_focus() override;
  bool do_is_visible() const override { return state_.visible; }
  bool do_is_focused() const override { return state_.focused; }
  Size do_inner_size() const override { return state_.size; }
  Geometry do_geometry() const override;
  std::expected<void, Error> do_set_size(Size size) override;
  std::expected<void, Error> do_set_title(std::string_view title) override;
  Theme do_theme() const override;
  std::expected<void, Error> do_start_dragging() override;
  std::expected<void, Error> do_navigate(std::string_view app_url) override;
  std::expected<void, Error> do_evaluate_script(std::string_view script, ScriptDone done) override;
  std::expected<void, Error> do_close() override;
  std::expected<void, Error> do_destroy() override;
  std::expected<void, Error> do_create_child_view(const ChildViewRecord& record) override;
  std::expected<void, Error> do_set_child_view_position(std::string_view label, Point position) override;
  std::expected<void, Error> do_set_child_view_size(std::string_view label, Size size) override;
  std::expected<void, Error> do_close_child_view(std::string_view label) override;
  ChildViewState* open_child_view(std::string_view label);

  HeadlessBackend& backend_;
  // Refers to the entry in the backend's states_ map. Adding other labels doesn't move map nodes,
  // so the reference stays good; creating a window under the same label overwrites the entry in
  // place.
  WindowState& state_;
  MainThread main_thread_;
};

// The state and both handlers are public so that the harness can read what was set and call a
// handler as a click would. A handler is empty until the application sets one, so callers test it
// first.
class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(HeadlessBackend& backend) : backend_(backend) {}
  std::expected<void, Error> set_icon_png(std::string_view png) override;
  std::expected<void, Error> set_tooltip(std::string_view text) override;
  std::expected<void, Error> set_menu(std::vector<MenuItem> items) override;
  std::expected<void, Error> set_visible(bool visible) override;
  void on_item(MenuItemHandler handler) override { item_handler = std::move(handler); }
  void on_activate(std::function<void()> handler) override { activate_handler = std::move(handler); }
  bool has_host() const override { return true; }

  TrayState state;
  MenuItemHandler item_handler;
  std::function<void()> activate_handler;

 private:
  std::expected<void, Error> on_main(std::string_view operation) const;
  HeadlessBackend& backend_;
};

class HeadlessMenuBar final : public MenuBar {
 public:
  explicit HeadlessMenuBar(HeadlessBackend& backend) : backend_(backend) {}
  std::expected<void, Error> set(std::vector<Submenu> menus) override;
  // Keeps one handler: a second call replaces the first.
  void on_item(MenuItemHandler handler) override { item_handler = std::move(handler); }

  std::vector<Submenu> menus;
  MenuItemHandler item_handler;

 private:
  HeadlessBackend& backend_;
};

// Two queues face each other here: scripted holds answers waiting for a dialog, open_dialogs holds
// callbacks waiting for an answer.
class HeadlessDialogs final : public Dialogs {
 public:
  struct Script {
    std::optional<std::vector<std::filesystem::path>> paths;  // the answer
    bool stays_open = false;  // no answer until the test closes the dialog
  };

  explicit HeadlessDialogs(HeadlessBackend& backend) : backend_(backend) {}
  void open(OpenDialog dialog, DialogDone done) override;

  // The harness appends at the back, one entry for each dialog the test prepares, so the front is
  // the oldest.
  std::deque<Script> scripted;
  // Each entry is a callback still owed an answer; close_open_dialog takes it out before calling
  // it.
  std::deque<DialogDone> open_dialogs;  // oldest first

 private:
  HeadlessBackend& backend_;
};

class HeadlessOpener final : public Opener {
 public:
  explicit HeadlessOpener(HeadlessBackend& backend) : backend_(backend) {}
  std::expected<void, Error> open_url(std::string_view url) override;
  std::expected<void, Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, Error> reveal(const std::filesystem::path& path) override;

 private:
  HeadlessBackend& backend_;
};

class HeadlessClipboard final : public Clipboard {
 public:
  explicit HeadlessClipboard(HeadlessBackend& backend) : backend_(backend) {}
  void read_text(std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, Error> write_text(std::string_view text) override;

 private:
  HeadlessBackend& backend_;
  // Being optional, it can tell no text at all from an empty string.
  std::optional<std::string> text_;
};

// Owns what the windows and system parts share. They hold plain references back to it, so it must
// stay at one address; its mutexes already make it neither copyable nor movable.
class HeadlessBackend final : public internal::Backend {
 public:
  HeadlessBackend();

  void attach(internal::Host& host, MainThread main_thread) override;
  void wake() override;
  std::expected<std::shared_ptr<internal::WindowBase>, Error> create_window(const WindowRecord& record) override;
  std::expected<int, Error> run_loop() override;
  void quit_loop(int code) override;

  Tray& tray() override { return tray_; }
  MenuBar& menu_bar() override { return menu_bar_; }
  Clipboard& clipboard() override { return clipboard_; }
  Dialogs& dialogs() override { return dialogs_; }
  Opener& opener() override { return opener_; }
  std::expected<void, Error> register_url_scheme(std::string_view scheme) override;
  std::filesystem::path default_resources_dir() const override;

  // For the harness and the parts above (main thread unless said otherwise).
  internal::Host& host() { return *host_; }
  // Valid only after attach(), as is host(): both dereference a member that is unset until then.
  const MainThread& main_thread() const { return *main_thread_; }
  void start();
  std::size_t run_until_idle();
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Unset until the first quit_loop().
  std::optional<int> exit_code() const { return exit_code_; }

  // Null only for a label that never had a window; entries aren't erased, so a destroyed window's
  // state can still be read.
  WindowState* state(std::string_view label);
  // Null when the label is unknown, the window object is gone or the window is destroyed. The
  // pointer doesn't keep the window alive, so look it up again in posted work instead of storing
  // it.
  HeadlessWindow* live_window(std::string_view label);
  // Runs the Host's handling before returning, on a copy of the event; what a handler writes into
  // it is dropped.
  void raise(HeadlessWindow& window, WindowEvent event);
  // A close request as the system makes it; true when the window went.
  bool request_close_of(HeadlessWindow& window);
  // Posts the event with a copy of the label, and drops it if no live window has that label by
  // then.
  void raise_later(std::string_view label, WindowEvent event);
  void focus(HeadlessWindow& window, bool focused);
  // Counts up before returning, so the first id is 1 and 0 is never given out.
  std::uint64_t next_call_id() { return ++last_call_; }
  std::optional<Answer> answer(std::uint64_t call) const;
  void note_answer(const PageAnswer& answer);

  // Must be set before the first create_window(), which resolves page URLs against it.
  std::string app_scheme;
  Theme theme = Theme::light;
  Recorded recorded;  // guarded by recorded_mutex where other threads write
  std::mutex recorded_mutex;
  // These parts are built from *this before the private fields below exist, so their constructors
  // may only store the reference.
  HeadlessTray tray_;
  HeadlessMenuBar menu_bar_;
  HeadlessDialogs dialogs_;
  HeadlessOpener opener_;
  HeadlessClipboard clipboard_;

 private:
  // Not owned.
  internal::Host* host_ = nullptr;
  std::optional<MainThread> main_thread_;
  // The transparent std::less<> lets find() take a string_view without building a string.
  std::map<std::string, WindowState, std::less<>> states_;
  // Weak, so the map doesn't prolong a window's life; an expired entry stays until its label is
  // used again.
  std::map<std::string, std::weak_ptr<HeadlessWindow>, std::less<>> windows_;
  // Keyed by call id and never erased, so an answer can be read more than once.
  std::map<std::uint64_t, Answer> answers_;
  std::uint64_t last_call_ = 0;
  bool started_ = false;
  // Both the stop condition of run_loop() and its result.
  std::optional<int> exit_code_;

  std::mutex wake_mutex_;
  std::condition_variable woken_;
  // Guarded by wake_mutex_. Several wakes before a wait merge into one, which is enough because
  // each turn drains all tasks.
  bool pending_wake_ = false;
};

}  // namespace platform::headless
