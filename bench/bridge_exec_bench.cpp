// One exec round trip of `true` through the agent shell bridge (an exec frame the policy
// allows, the daemon's exec_result back) against spawning `sh -c true` and reaping it
// directly, alternated in one run so both see the same machine load. The daemon is the
// real `kestrelon agent-shell` as a child process, with SHELL=/bin/sh. For reference,
// the shell the bridge runs (bash without start-up files, the line followed by the
// printing of its folder) is spawned directly too: what the bridge's time would be
// bounded by if it started its shell when the line came (it starts it ahead).
//
// Then `git status --short` in a committed repository of 50 files, once in the transfer
// folder (which the agent may write: git's wrapper judges the repository's configuration
// and runs git on the judged copy) and once in a folder the agent may only read (git runs
// on the repository as found): `true` through the bridge, the same git spawned directly
// in the repository and git through the bridge, alternated. What the bridge adds to git
// is what its `true` costs plus what the wrapper costs, which the ratio weighs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bridge_bench_support.h"

extern char** environ;

namespace {

using namespace bench::bridge;
using Clock = std::chrono::steady_clock;

constexpr double kAimRatio = 1.0;
constexpr double kAimGitWritable = 1.5;
constexpr double kAimGitReadOnly = 1.2;
constexpr int kRepositoryFiles = 50;

const std::vector<std::string> kShTrue = {"/bin/sh", "-c", "true"};
const std::vector<std::string> kBridgeShell = {"/bin/bash", "--noprofile", "--norc", "-c",
                                               "true\n__kr_rc=$?; printf '\\n\\036__kr_cwd__\\036%s\\n' \"$PWD\"; "
                                               "exit $__kr_rc"};

// Runs `words` (the program looked up on PATH) in `folder`, its output dropped; the
// seconds to its end, none when it failed.
std::optional<double> direct_seconds(std::vector<std::string> words, const std::filesystem::path& folder = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::expected<double, std::string> bridge_seconds(GatewayConnection& connection, int n, const std::string& line = "true",
                                                  const std::filesystem::path& folder = {}) {
  const auto id = "x" + std::to_string(n);
  auto request = nlohmann::json{{"type", "exec"}, {"id", id}, {"cmd", line}};
  if (!folder.empty()) request["cwd"] = folder.string();
  const auto frame = request.dump();
  const auto start = Clock::now();
  if (auto sent = connection.write(frame); !sent) return std::unexpected(sent.error());
  for (;;) {
    auto message = connection.read();
    if (!message) return std::unexpected(message.error());
    const auto reply = nlohmann::json::parse(*message, nullptr, false);
    if (!reply.is_object() || reply.value("type", "") != "exec_result" || reply.value("id", "") != id) continue;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reply.value("status", "") != "exited" || reply.value("exit_code", -1) != 0) {
      return std::unexpected("exec did not succeed: " + reply.dump());
    }
    return seconds;
  }
}

void BM_BridgeExecAgainstDirectSpawn(benchmark::State& state) {
  auto home = ScratchHome::make();
  if (!home) return state.SkipWithError(home.error().c_str());
  auto gateway = Gateway::listen();
  if (!gateway) return state.SkipWithError(gateway.error().c_str());
  auto daemon = Daemon::start(home->path(), (*gateway)->base_url(), {.exec_allow = {"true"}});
  if (!daemon) return state.SkipWithError(daemon.error().c_str());
  auto connection = accept_daemon(**gateway, *daemon);
  if (!connection) return state.SkipWithError(connection.error().c_str());

  double direct_total = 0;
  double shell_total = 0;
  double bridge_total = 0;
  int n = 0;
  for (auto _ : state) {
    const auto direct = direct_seconds(kShTrue);
    if (!direct) return state.SkipWithError("could not run /bin/sh -c true");
    const auto shell = direct_seconds(kBridgeShell);
    if (!shell) return state.SkipWithError("could not run /bin/bash");
    const auto bridged = bridge_seconds(**connection, n++);
    if (!bridged) return state.SkipWithError((bridged.error() + "\ndaemon log:\n" + daemon->log_tail()).c_str());
    state.SetIterationTime(*bridged);
    // An agent's commands come seconds apart, and in between the daemon starts the
    // shell of the next line; the pause gives it that time here, so that start does not
    // land in the next direct spawn's time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    direct_total += *direct;
    shell_total += *shell;
    bridge_total += *bridged;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["direct_us"] = direct_total / runs * 1e6;
  state.counters["shell_us"] = shell_total / runs * 1e6;
  state.counters["bridge_us"] = bridge_total / runs * 1e6;
  state.counters["ratio"] = bridge_total / direct_total;
  state.counters["shell_ratio"] = shell_total / direct_total;
  state.SetLabel(fmt::format("aim: ratio at most {}", kAimRatio));
}
BENCHMARK(BM_BridgeExecAgainstDirectSpawn)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

enum class RepositoryPlace { writable, read_only };

// A repository in `folder` with kRepositoryFiles files, all committed.
std::expected<void, std::string> make_repository(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot make " + folder.string() + ": " + error.message());
  if (!direct_seconds({"git", "init", "-q"}, folder)) return std::unexpected("git init failed in " + folder.string());
  for (int i = 0; i < kRepositoryFiles; ++i) {
    std::ofstream(folder / fmt::format("file{:02}.txt", i)) << fmt::format("line {} of a file under version control\n", i);
  }
  if (!direct_seconds({"git", "add", "."}, folder) ||
      !direct_seconds({"git", "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m", "files"},
                      folder)) {
    return std::unexpected("cannot commit the files in " + folder.string());
  }
  return {};
}

void BM_BridgeGitStatus(benchmark::State& state, RepositoryPlace where) {
  auto home = ScratchHome::make();
  if (!home) return state.SkipWithError(home.error().c_str());
  // The transfer folder is the agent's to write; the rest of the home only to read.
  const auto repository = where == RepositoryPlace::writable ? home->path() / "kestrelon-transfer" / "repository"
                                                             : home->path() / "read-only" / "repository";
  if (auto made = make_repository(repository); !made) return state.SkipWithError(made.error().c_str());
  auto gateway = Gateway::listen();
  if (!gateway) return state.SkipWithError(gateway.error().c_str());
  auto daemon = Daemon::start(home->path(), (*gateway)->base_url(), {.exec_allow = {"true", "git status"}});
  if (!daemon) return state.SkipWithError(daemon.error().c_str());
  if (where == RepositoryPlace::writable && daemon->transfer_dir() != repository.parent_path()) {
    return state.SkipWithError("the repository is not in the daemon's transfer folder");
  }
  auto connection = accept_daemon(**gateway, *daemon);
  if (!connection) return state.SkipWithError(connection.error().c_str());

  const std::vector<std::string> status = {"git", "status", "--short"};
  double true_total = 0;
  double bare_total = 0;
  double git_total = 0;
  int n = 0;
  for (auto _ : state) {
    const auto true_bridged = bridge_seconds(**connection, n++, "true", repository);
    if (!true_bridged) return state.SkipWithError((true_bridged.error() + "\ndaemon log:\n" + daemon->log_tail()).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the next line's shell starts
    const auto bare = direct_seconds(status, repository);
    if (!bare) return state.SkipWithError("could not run git status in the repository");
    const auto git_bridged = bridge_seconds(**connection, n++, "git status --short", repository);
    if (!git_bridged) return state.SkipWithError((git_bridged.error() + "\ndaemon log:\n" + daemon->log_tail()).c_str());
    state.SetIterationTime(*git_bridged);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    true_total += *true_bridged;
    bare_total += *bare;
    git_total += *git_bridged;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["true_bridge_us"] = true_total / runs * 1e6;
  state.counters["bare_git_us"] = bare_total / runs * 1e6;
  state.counters["bridge_git_us"] = git_total / runs * 1e6;
  state.counters["ratio"] = git_total / (true_total + bare_total);
  state.SetLabel(fmt::format("aim: ratio at most {}", where == RepositoryPlace::writable ? kAimGitWritable
                                                                                          : kAimGitReadOnly));
}
BENCHMARK_CAPTURE(BM_BridgeGitStatus, writable_repository, RepositoryPlace::writable)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BridgeGitStatus, read_only_repository, RepositoryPlace::read_only)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
