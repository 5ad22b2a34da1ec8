// Start-up of the desktop app against a bare web view loading the same page: the time
// from spawning the program to its first painted frame, and the memory (proportional
// set size) of the program and every process it started, a few seconds after that
// paint. The two alternate in one run so both see the same machine; the ratios are the
// figures to watch. Aim: memory_ratio at most 1.2. The bare view keeps WebKit's defaults,
// so on a machine without a GPU it paints through Mesa's software rasterizer where the app
// paints on the CPU (platform/gtk/page_painting.h). Needs a display (run under xvfb-run
// with a session bus).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPaintLimit = std::chrono::seconds(60);
constexpr auto kSettle = std::chrono::seconds(3);
constexpr std::string_view kFirstPaint = "first paint\n";
constexpr double kAimMemoryRatio = 1.2;

struct Measured {
  double seconds_to_paint = 0;
  double megabytes = 0;
};

// Parent pid of every process, from /proc.
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) {
        children.emplace(std::stoi(line.substr(5)), std::stoi(name));
        break;
      }
    }
  }
  return children;
}

std::set<pid_t> process_tree(pid_t root) {
  const auto children = children_by_parent();
  std::set<pid_t> tree{root};
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (tree.insert(it->second).second) pending.push_back(it->second);
    }
  }
  return tree;
}

double pss_megabytes(const std::set<pid_t>& pids) {
  double kilobytes = 0;
  for (pid_t pid : pids) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Pss:")) {
        kilobytes += std::stod(line.substr(4));
        break;
      }
    }
  }
  return kilobytes / 1024.0;
}

// A scratch home, so the app starts as on a fresh machine each time.
struct ScratchHome {
  fs::path root;
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "kestrelon-start-XXXXXX").string();
    root = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~ScratchHome() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// Runs `argv` in a process group of its own with the first-paint report on, waits for
// that report, lets the processes settle, measures, and ends the whole group.
std::optional<Measured> measure(std::vector<std::string> argv) {
  ScratchHome home;
  if (home.root.empty()) return std::nullopt;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("HOME=") || text.starts_with("XDG_")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("HOME=" + home.root.string());
  environment.push_back("KESTRELON_REPORT_FIRST_PAINT=1");
  environment.push_back("KESTRELON_LOG=error");

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  base::UniqueFd read_end(pipe_ends[0]);
  base::UniqueFd write_end(pipe_ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  write_end.reset();
  if (spawned != 0) return std::nullopt;

  std::optional<Measured> result;
  std::string seen;
  char buffer[4096];
  while (Clock::now() - start < kPaintLimit) {
    pollfd ready{read_end.get(), POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got <= 0) break;  // the program ended before it painted
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find(kFirstPaint) != std::string::npos) {
      result = Measured{.seconds_to_paint = std::chrono::duration<double>(Clock::now() - start).count()};
      break;
    }
    if (seen.size() > 65536) seen.erase(0, seen.size() - kFirstPaint.size());
  }
  if (result) {
    // Keep draining, so a chatty program never blocks on a full pipe while settling.
    const auto settle_until = Clock::now() + kSettle;
    while (Clock::now() < settle_until) {
      pollfd ready{read_end.get(), POLLIN, 0};
      if (::poll(&ready, 1, 50) > 0 && ::read(read_end.get(), buffer, sizeof buffer) <= 0) break;
    }
    result->megabytes = pss_megabytes(process_tree(pid));
  }
  const auto tree = process_tree(pid);
  ::kill(-pid, SIGTERM);
  for (pid_t member : tree) ::kill(member, SIGTERM);
  for (int waited = 0; waited < 50; ++waited) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(-pid, SIGKILL);
  for (pid_t member : tree) ::kill(member, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return result;
}

void BM_AppStartAgainstBareWebView(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    state.SkipWithError("needs a display: run under xvfb-run -a dbus-run-session");
    return;
  }
  Measured app_total, bare_total;
  for (auto _ : state) {
    const auto bare = measure({KESTRELON_BARE_WEBVIEW, KESTRELON_FRONTEND_DIST});
    const auto app = measure({KESTRELON_APP_BINARY});
    if (!bare || !app) {
      state.SkipWithError("a program did not report its first paint within 60 s");
      return;
    }
    state.SetIterationTime(app->seconds_to_paint);
    app_total.seconds_to_paint += app->seconds_to_paint;
    app_total.megabytes += app->megabytes;
    bare_total.seconds_to_paint += bare->seconds_to_paint;
    bare_total.megabytes += bare->megabytes;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["app_paint_ms"] = app_total.seconds_to_paint / runs * 1e3;
  state.counters["bare_paint_ms"] = bare_total.seconds_to_paint / runs * 1e3;
  state.counters["paint_ratio"] = app_total.seconds_to_paint / bare_total.seconds_to_paint;
  state.counters["app_pss_mb"] = app_total.megabytes / runs;
  state.counters["bare_pss_mb"] = bare_total.megabytes / runs;
  state.counters["memory_ratio"] = app_total.megabytes / bare_total.megabytes;
  state.SetLabel(fmt::format("aim: memory_ratio at most {}", kAimMemoryRatio));
}

BENCHMARK(BM_AppStartAgainstBareWebView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
