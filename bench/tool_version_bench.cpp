// Start-up cost of the tool: a whole `kestrelon --version` run against `/bin/true` and
// against `curl --version` (a program on the same tree of network libraries), alternated
// in one run so all see the same machine load. The ratios are the figures to watch (aim:
// at most 1.0 against curl); the absolute times depend on the machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kAimOverCurl = 1.0;

// KESTRELON_TOOL_BINARY, else the tool in the same build folder as this program.
fs::path tool_binary() {
  if (const char* given = std::getenv("KESTRELON_TOOL_BINARY"); given != nullptr && *given != '\0') return given;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return self.parent_path().parent_path() / "cli" / "kestrelon";
}

// Seconds from spawning `program` to having reaped it; none when it did not run cleanly.
std::optional<double> run_once(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ToolVersionAgainstTrue(benchmark::State& state) {
  const std::string tool = tool_binary();
  double tool_total = 0;
  double true_total = 0;
  double curl_total = 0;
  for (auto _ : state) {
    const auto baseline = run_once("/bin/true", {});
    const auto curl = run_once("/usr/bin/curl", {"--version"});
    const auto measured = run_once(tool, {"--version"});
    if (!baseline || !curl || !measured) {
      state.SkipWithError(("could not run " + tool + " --version, curl --version or /bin/true").c_str());
      return;
    }
    state.SetIterationTime(*measured);
    true_total += *baseline;
    curl_total += *curl;
    tool_total += *measured;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["true_us"] = true_total / runs * 1e6;
  state.counters["curl_us"] = curl_total / runs * 1e6;
  state.counters["tool_us"] = tool_total / runs * 1e6;
  state.counters["ratio"] = tool_total / true_total;
  state.counters["over_curl"] = tool_total / curl_total;
  state.SetLabel(fmt::format("aim: over_curl at most {}", kAimOverCurl));
}

BENCHMARK(BM_ToolVersionAgainstTrue)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
