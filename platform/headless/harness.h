// The in-process backend for tests: the same App, no windows on screen. A test plays
// the pages (invoke by name, read what was delivered), the system (window events,
// links, dialog answers) and the loop (run posted tasks until idle or a condition).
// Everything here is for the main thread: the thread that made the harness.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_message.h"
#include "platform/platform.h"

namespace platform::headless {

class HeadlessBackend;

// A child web view as the harness saw it; kept after it is closed.
struct ChildViewState {
  ChildViewRecord record;  // as created
  Point position;
  Size size;
  bool closed = false;
};

// A window as the harness saw it; kept after the window is destroyed.
struct WindowState {
  WindowRecord record;
  std::string url;  // the page's absolute URL under the app's scheme
  std::string title;
  Size size;
  // As the desktop reports it; unset: the inner size at the top left of one 1600 by 1000
  // monitor of scale 1.
  std::optional<Geometry> geometry;
  bool visible = false;
  bool focused = false;
  bool destroyed = false;
  std::vector<PageMessage> messages;  // events and answers, in delivery order
  std::vector<std::string> scripts;   // evaluate_script calls
  std::vector<ChildViewState> child_views;  // in creation order; a label made again adds one
};

struct TrayState {
  std::string icon_png;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool visible = true;
};

// What the system facilities were asked to do.
struct Recorded {
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> opened_paths;
  std::vector<std::filesystem::path> revealed_paths;
  std::vector<OpenDialog> dialogs;
  std::vector<std::string> registered_schemes;
  std::vector<StandardAction> standard_actions;
  int drags = 0;
};

class Harness {
 public:
  static std::unique_ptr<Harness> create(Builder&& builder, AppConfig config);
  ~Harness();

  App& app() { return *app_; }

  // The loop. start() does what a real loop does when it is ready: creates the
  // configured windows and runs the setup hook; commands invoked before wait for it.
  void start(RunEventHandler on_run_event = {});
  std::size_t run_until_idle();
  // Runs tasks (also those posted by other threads) until `done` or the time limit.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  std::optional<int> exit_code() const;  // set when the loop has ended

  // Pages. invoke() posts as the window's app page would and answers a call id.
  std::expected<std::uint64_t, Error> invoke(std::string_view window, std::string name, Payload payload = Json::object());
  std::optional<Answer> answer(std::uint64_t call) const;
  // invoke() and run until answered.
  std::expected<Answer, Error> call(std::string_view window, std::string name, Payload payload = Json::object(),
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Windows, as the system would act on them.
  const WindowState* window(std::string_view label) const;
  // The latest child view of `window` with this label, open or closed.
  const ChildViewState* child_view(std::string_view window, std::string_view label) const;
  bool request_close(std::string_view window);  // true when the window went
  void set_focus(std::string_view window, bool focused);
  void resize(std::string_view window, Size size);
  // Where the desktop has put the window (no event is raised).
  void place(std::string_view window, Geometry geometry);
  void change_theme(Theme theme);

  // System facilities.
  void open_urls(std::vector<std::string> urls);  // as a second start of the program
  void reopen();
  void answer_next_dialog(std::optional<std::vector<std::filesystem::path>> paths);
  // The next dialog stays open, as one the user has not answered yet, until closed with
  // an answer here (the oldest open one first; false when none is open).
  void leave_next_dialog_open();
  std::size_t open_dialogs() const;
  bool close_open_dialog(std::optional<std::vector<std::filesystem::path>> paths);
  const Recorded& recorded() const;
  const TrayState& tray() const;
  void activate_tray_item(const std::string& id);
  void activate_tray();
  const std::vector<Submenu>& menu_bar() const;
  void activate_menu_item(const std::string& id);
  void activate_standard_action(StandardAction action);

  Harness(std::unique_ptr<App> app, HeadlessBackend& backend);

 private:
  std::unique_ptr<App> app_;
  HeadlessBackend& backend_;
};

}  // namespace platform::headless
