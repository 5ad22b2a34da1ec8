/*
 * Starts, watches and stops a browser process group that is driven through a loopback debugging
 * port. browser_start turns the main window's geometry into a placement and calls start, which
 * drops a held browser whose port is dead, launches a new one, waits for its port and then stores
 * its pid in BrowserState. status and browser_stop work from that pid. The mutex guards the pid
 * and is held briefly: launches, graceful stops and port probes happen after it is released. Since
 * status locks the mutex itself, it must be called with the lock released.
 */
#include "app/desktop/browser.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "app/tool/paths.h"
#include "app/context/app_context.h"
#include "app/log_targets.h"
#include "app/desktop/browser_process.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::browser {
namespace {

constexpr int kMinimumFreeWidth = 600;
constexpr std::chrono::milliseconds kReadyPoll{100};
constexpr std::chrono::milliseconds kPlacementWait{2000};

bool is_executable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Walks PATH from left to right and returns the first executable match. Empty entries, which a
// shell would read as the current folder, are skipped.
std::optional<std::filesystem::path> on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (is_executable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::filesystem::path data_folder() { return tool::paths::data_dir().value_or(std::filesystem::path(".")); }

int to_logical(double physical, double scale) {
  const double value = std::round(physical / scale);  // halves away from zero
  // NaN and out-of-range values are settled before the cast, which would be undefined for them.
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// The main window's geometry, asked on the main thread; none when it cannot be read.
std::optional<platform::Geometry> main_geometry(platform::App& app) {
  // Shared between this function and the posted task, because the wait may time out before the
  // task runs; the task then still has a live promise to set.
  auto result = std::make_shared<std::promise<std::optional<platform::Geometry>>>();
  auto future = result->get_future();
  const bool posted = app.post_to_main([&app, result] {
    auto window = app.window(context::kMainWindow);
    if (!window) return result->set_value(std::nullopt);
    auto geometry = (*window)->geometry();
    result->set_value(geometry ? std::optional(*geometry) : std::nullopt);
  });
  if (!posted || future.wait_for(kPlacementWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Makes the folder and its missing parents owner-only; an existing one is tightened.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(error.message());
  struct stat info{};
  // lstat does not follow a link, so a symbolic link in the folder's place is refused instead of
  // having its target's mode changed.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::unexpected(path.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(path.string() + " belongs to another user");
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return std::unexpected(std::strerror(errno));
  return {};
}

void forget_port_file() {
  std::error_code ignored;
  std::filesystem::remove(port_file(), ignored);
}

// Takes the held browser out when its process has ended; true while one is held.
bool settle_held(BrowserState& state) {
  // The caller must hold state.mutex, as held is read and cleared here.
  if (!state.held) return false;
  if (still_runs(*state.held)) return true;
  end_group(*state.held, std::chrono::milliseconds(0));  // what it left behind, then the reap
  state.held.reset();
  forget_port_file();
  return false;
}

BrowserError fail(std::string detail) { return BrowserError{std::move(detail)}; }

// Waits for the launched browser's port; the error ends the browser's group.
std::expected<void, std::string> wait_until_ready(pid_t pid, const BrowserOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.ready_limit;
  while (true) {
    // Checked before the port, so a browser that dies early is reported without waiting out the
    // limit. The group is killed before the reap, since a reaped pid may be reused.
    if (!still_runs(pid)) {
      ::kill(-pid, SIGKILL);  // what it started dies with it
      return std::unexpected("the browser ended at once (" + reap(pid) + ")");
    }
    if (answers_version(options.port)) return {};
    // The deadline is tested after the probe, so even a zero limit gets one try.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kReadyPoll);
  }
  end_group(pid, options.stop_grace);
  return std::unexpected(fmt::format("the browser did not open its debugging port {} within {} s", options.port,
                                     std::chrono::duration_cast<std::chrono::seconds>(options.ready_limit).count()));
}

}  // namespace

platform::Json BrowserStatus::to_json() const {
  return {{"running", running}, {"port", port}, {"chrome_path", chrome_path ? platform::Json(*chrome_path) : platform::Json(nullptr)}};
}

std::optional<std::filesystem::path> chrome_path() {
  // An empty value counts as unset and falls through to the PATH search.
  if (const char* chosen = std::getenv(kProgramVariable); chosen != nullptr && *chosen != '\0') {
    if (is_executable(chosen)) return std::filesystem::path(chosen);
    return std::nullopt;
  }
  for (std::string_view name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge"}) {
    if (auto found = on_path(name)) return found;
  }
  return std::nullopt;
}

std::filesystem::path profile_dir() { return data_folder() / "browser-profile"; }
std::filesystem::path port_file() { return data_folder() / "browser-cdp-port"; }

std::optional<Placement> compute_dock_right(const platform::Geometry& main) {
  if (!main.monitor) return std::nullopt;
  // A window at x 100, 1200 wide, on a monitor at x 0, 2560 wide, gives right 1300 and free 1260.
  // At scale 2 the browser then sits at x 650 and is 630 wide. Doubles keep these sums from
  // overflowing an int.
  const double right = static_cast<double>(main.outer_position.x) + main.outer_size.width;
  const double free = static_cast<double>(main.monitor->position.x) + main.monitor->size.width - right;
  // Tested before scaling, so the minimum is in physical pixels; exactly 600 still passes.
  if (free < kMinimumFreeWidth) return std::nullopt;
  const double scale = main.monitor->scale;
  return Placement{to_logical(right, scale), to_logical(main.outer_position.y, scale), to_logical(free, scale),
                   to_logical(main.outer_size.height, scale)};
}

std::vector<std::string> launch_args(std::uint16_t port, const std::filesystem::path& profile,
                                     const std::optional<Placement>& placement) {
  std::vector<std::string> args{
      "--remote-debugging-port=" + std::to_string(port),
      // The debugging port drives the whole browser: never for other machines.
      "--remote-debugging-address=127.0.0.1",
      "--user-data-dir=" + base::utf8::decode_lossy(profile.string()),
      "--no-first-run",
      "--no-default-browser-check",
      "--new-window",
  };
  if (placement) {
    args.push_back(fmt::format("--window-position={},{}", placement->x, placement->y));
    args.push_back(fmt::format("--window-size={},{}", placement->width, placement->height));
  }
  args.emplace_back("about:blank");
  return args;
}

BrowserStatus status(BrowserState& state) {
  BrowserStatus out;
  out.port = state.options.port;
  if (auto path = chrome_path()) out.chrome_path = base::utf8::decode_lossy(path->string());
  bool alive = false;
  {
    std::lock_guard lock(state.mutex);
    alive = settle_held(state);
  }
  // The port is probed after the lock is released, so a slow probe does not hold up a start or
  // stop.
  out.running = alive && port_open(state.options.port);
  return out;
}

BrowserStatus browser_status(std::shared_ptr<BrowserState> state) { return status(*state); }

std::expected<BrowserStatus, BrowserError> start(BrowserState& state, const std::optional<Placement>& placement) {
  const BrowserOptions& options = state.options;
  // Taken out of the state under the lock, so a concurrent stop does not end the same group again;
  // the graceful wait follows outside the lock.
  std::optional<pid_t> stale;
  bool running = false;
  {
    std::lock_guard lock(state.mutex);
    if (settle_held(state)) {
      running = port_open(options.port);
      if (!running) stale = std::exchange(state.held, std::nullopt);  // alive without its port: start afresh
    }
  }
  if (running) return status(state);
  if (stale) end_group(*stale, options.stop_grace);

  const auto program = chrome_path();
  if (!program) return std::unexpected(fail("no Chrome found — install Google Chrome to use the controlled browser"));
  // A stale browser has been ended by now, so an answering port belongs to something else.
  // Launching anyway would let wait_until_ready mistake that answer for the new browser's.
  if (port_open(options.port)) {
    return std::unexpected(fail(fmt::format("port {} on 127.0.0.1 is already taken by another program", options.port)));
  }
  const std::filesystem::path profile = profile_dir();
  if (auto made = make_private_folder(profile); !made) return std::unexpected(fail(made.error()));

  auto pid = launch(program->string(), launch_args(options.port, profile, placement));
  if (!pid) return std::unexpected(fail("failed to launch Chrome: " + pid.error()));
  // On failure wait_until_ready has already ended the group, so no pid is stored.
  if (auto ready = wait_until_ready(*pid, options); !ready) {
    base::log::warn(log_targets::kBrowser, "", {{"action", "browser_start"}, {"outcome", "failed"}, {"error", ready.error()}});
    return std::unexpected(fail(ready.error()));
  }
  (void)base::write_file_atomic(port_file(), std::to_string(options.port), 0600);

  // The lock was free during the launch, so another start may have stored a pid meanwhile; this
  // one takes its place and the displaced group is ended.
  std::optional<pid_t> replaced;
  {
    std::lock_guard lock(state.mutex);
    replaced = std::exchange(state.held, *pid);
  }
  if (replaced) end_group(*replaced, options.stop_grace);
  base::log::info(log_targets::kBrowser, "", {{"action", "browser_start"}, {"outcome", "ok"}, {"port", options.port}});
  return status(state);
}

std::expected<BrowserStatus, BrowserError> browser_start(commands::Context context, std::shared_ptr<BrowserState> state) {
  const auto geometry = main_geometry(context.app);
  // Without geometry, or without enough room beside the window, the browser starts with no
  // position or size arguments.
  return start(*state, geometry ? compute_dock_right(*geometry) : std::nullopt);
}

std::expected<BrowserStatus, BrowserError> browser_stop(std::shared_ptr<BrowserState> state) {
  std::optional<pid_t> held;
  {
    std::lock_guard lock(state->mutex);
    // Exchanging under the lock hands the pid to one caller: a second stop finds nothing held,
    // skips the ending and still returns the status.
    held = std::exchange(state->held, std::nullopt);
  }
  if (held) {
    end_group(*held, state->options.stop_grace);
    base::log::info(log_targets::kBrowser, "", {{"action", "browser_stop"}, {"outcome", "ok"}});
  }
  forget_port_file();
  return status(*state);
}

}  // namespace app::browser
