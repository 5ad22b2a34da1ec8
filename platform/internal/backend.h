// The seam between the application core (Engine) and a backend (GTK, headless): what a
// backend provides, and what it reports back through Host.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/menu.h"
#include "platform/opener.h"
#include "platform/page_message.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "platform/internal/page_protocol.h"

namespace platform::internal {

// A backend's window: the public Window plus what the core needs of it.
class WindowBase : public Window {
 public:
  using Window::mark_destroyed;
  // Hands an event or answer to the page (main thread, in queue order).
  virtual void deliver(const PageMessage& message) = 0;

 protected:
  using Window::Window;
};

// Reports from the backend to the core; main thread only.
class Host {
 public:
  virtual ~Host() = default;
  // The loop runs: create the configured windows, run the setup hook, serve commands.
  virtual void loop_started() = 0;
  // Tasks were posted (after a wake): run those queued now; answers how many ran.
  virtual std::size_t run_main_tasks() = 0;
  // A message from an app page of `window` passed the backend's origin checks.
  virtual void page_request(WindowBase& window, PageRequest request) = 0;
  // A message of an app page of `window` that names its call but was refused: the call
  // is answered with the refusal, so the page never waits for it.
  virtual void page_refused(WindowBase& window, PageCall call, std::string_view why) = 0;
  // Any window event. For CloseRequested the backend then keeps or destroys the window
  // as `event` says; for Destroyed the window is gone afterwards.
  virtual void window_event(WindowBase& window, WindowEvent& event) = 0;
  // Links handed to the program (at start or by a second start).
  virtual void urls_opened(std::vector<std::string> urls) = 0;
  // The program was started again without links.
  virtual void reopened() = 0;
  // A quit from the platform itself (a standard Quit menu item, a quit signal).
  virtual void quit_requested() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void attach(Host& host, MainThread main_thread) = 0;
  // Called from any thread when the main queue gets work; arranges run_main_tasks.
  virtual void wake() = 0;
  virtual std::expected<std::shared_ptr<WindowBase>, Error> create_window(const WindowRecord& record) = 0;
  // Runs the loop until quit_loop; calls Host::loop_started once when it runs.
  virtual std::expected<int, Error> run_loop() = 0;
  virtual void quit_loop(int code) = 0;

  virtual Tray& tray() = 0;
  virtual MenuBar& menu_bar() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Opener& opener() = 0;
  virtual std::expected<void, Error> register_url_scheme(std::string_view scheme) = 0;
  virtual std::filesystem::path default_resources_dir() const = 0;
};

// The check every main-thread-only facility starts with.
std::expected<void, Error> require_main_thread(const MainThread& main_thread, std::string_view operation);

// Refuses what Opener::open_url must not hand to the system.
std::expected<void, Error> check_open_url(std::string_view url);

}  // namespace platform::internal
