// The controlled browser: a Chrome-family browser the agent drives over the DevTools
// protocol, started with a profile of its own and remote debugging on a fixed loopback
// port, placed beside the main window when there is room, and stopped with everything it
// started. Whether it runs is asked of its process and its port each time, so a browser
// the user quit is seen as stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands/command_table.h"

namespace app::browser {

inline constexpr std::uint16_t kPort = 9333;
// Names a browser program to use instead of searching for one.
inline constexpr const char* kProgramVariable = "KESTRELON_BROWSER_PROGRAM";

struct BrowserOptions {
  std::uint16_t port = kPort;
  std::chrono::milliseconds ready_limit{20'000};  // for the port to answer after the launch
  std::chrono::milliseconds stop_grace{2'000};    // between SIGTERM and SIGKILL
};

// The browser this application started and has not stopped; managed state.
struct BrowserState {
  BrowserOptions options;
  std::mutex mutex;
  std::optional<pid_t> held;  // guarded by mutex; the group leader, unreaped
};

struct BrowserStatus {
  bool running = false;
  std::uint16_t port = kPort;
  std::optional<std::string> chrome_path;  // what a start would run now

  // {"running", "port", "chrome_path"} (a string or null).
  platform::Json to_json() const;
};

struct BrowserError {
  std::string detail;
  platform::Json to_json() const { return {{"detail", detail}}; }
};

// Where the browser sits: logical pixels.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// $KESTRELON_BROWSER_PROGRAM when set (none when it names no executable file), else the
// first of google-chrome, google-chrome-stable, chromium, chromium-browser and
// microsoft-edge found on PATH.
std::optional<std::filesystem::path> chrome_path();
// "browser-profile" and "browser-cdp-port" in the data folder ("." without one).
std::filesystem::path profile_dir();
std::filesystem::path port_file();

// Right of the main window, top-aligned and as tall, filling the rest of its monitor;
// none when less than 600 physical pixels are free there. From physical geometry.
std::optional<Placement> compute_dock_right(const platform::Geometry& main);

// The arguments of a launch, in order.
std::vector<std::string> launch_args(std::uint16_t port, const std::filesystem::path& profile,
                                     const std::optional<Placement>& placement);

// Held and running: its process lives and its port answers. A held browser whose process
// ended is let go (and its port file removed).
BrowserStatus status(BrowserState& state);

// The commands.
BrowserStatus browser_status(std::shared_ptr<BrowserState> state);
std::expected<BrowserStatus, BrowserError> browser_start(commands::Context context, std::shared_ptr<BrowserState> state);
std::expected<BrowserStatus, BrowserError> browser_stop(std::shared_ptr<BrowserState> state);

// Launches the browser for `state` at `placement`: the port must be free and answer
// within the ready limit. What start runs once it has found the placement.
std::expected<BrowserStatus, BrowserError> start(BrowserState& state, const std::optional<Placement>& placement);

}  // namespace app::browser
