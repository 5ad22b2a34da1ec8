// The GTK 3 + WebKitGTK backend. The program's main claims the single instance first
// (before it opens anything another instance may be using), then builds and runs:
//
//   auto instance = platform::gtk::claim_instance(id, deep_link_args);
//   if (!instance) fail; if (!*instance) return 0;  // handed to the running instance
//   auto app = platform::gtk::build(std::move(builder), config, std::move(**instance), options);
//   app->run(on_run_event);
//
// From the build on, SIGTERM, SIGINT and SIGHUP quit the application as its Quit item
// does: the run-event handler sees the exit request.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::gtk {

struct Options {
  // Lets a WebKitWebDriver session drive the first configured window (--automation).
  bool automation = false;
  // Where pages keep their storage; without one it lasts only for this run.
  std::optional<std::filesystem::path> web_data_dir;
  // choose_page_painting() asked WebKit to paint on the CPU; said once in the log.
  bool cpu_painting = false;
};

// This program's claim on its application id. Move-only; hand it to build().
class Instance {
 public:
  struct State;
  explicit Instance(std::shared_ptr<State> state);
  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;
  ~Instance();

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// Registers `identifier` on the session bus. When another instance already holds it,
// `urls` (deep links from the command line) are handed to that instance, which also
// comes forward, and the answer is empty: this program should end. Without a session
// bus, or with `single_instance` off, every start is its own instance.
std::expected<std::optional<Instance>, Error> claim_instance(const std::string& identifier,
                                                             std::vector<std::string> urls,
                                                             bool single_instance = true);

// A native error message that the user closes, for a program that ends before its window
// can open: `title` in bold, `detail` below it. Returns once closed; false (nothing shown)
// without a display.
bool show_fatal_message(const std::string& title, const std::string& detail);

// The application on this thread, which becomes its main thread.
std::expected<std::unique_ptr<App>, Error> build(Builder&& builder, AppConfig config, Instance instance,
                                                 Options options = {});

}  // namespace platform::gtk
