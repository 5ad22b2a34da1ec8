// The exec gate's decision for a compound command line against 100 user rules (80 literal,
// 20 patterns; the admitting rules last) and against an empty policy (the baseline: the
// split and the built-ins only). The redirection check is part of every decision; one
// more case writes a file, so the file gate's resolution of its target is timed too.
//
// Aims for the 100-rule decision: at most 2 µs CPU (the time benchmarks) and at most
// 5 000 instructions (the instruction benchmarks, a figure no machine load moves). The
// instructions are counted by callgrind: the benchmark runs itself under valgrind, where
// only the decisions are counted, and reports their mean. The ratio benchmark times both
// policies in the same iterations and reports rules_over_empty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/shell/exec_gate/exec_policy.h"
#include "cli/shell/file_gate/file_policy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "git status --short && grep -c main src.c 2>&1 | tee build.log";
constexpr const char* kWritingCommand = "git status --short && grep -c main src.c > build.log 2>&1";
constexpr double kAimMicroseconds = 2;
constexpr double kAimInstructions = 5'000;

// Commands start in the transfer folder, where they may write.
struct Files {
  std::string folder = (fs::temp_directory_path() / "exec-gate-bench-transfer").native();
  tool::shell::FilePolicy policy{tool::shell::FilePolicyData{},
                                 tool::shell::FileGateSetup{folder, false, tool::shell::ProtectedPaths::for_this_user()}};
  tool::shell::ExecScope scope() const { return {policy, folder, {}, {}}; }
};

tool::shell::ExecPolicyData hundred_rules() {
  tool::shell::ExecPolicyData data;
  for (int k = 0; k < 78; ++k) data.allow.push_back(fmt::format("tool-{} --run", k));
  for (int k = 0; k < 19; ++k) data.allow.push_back(fmt::format("/^cmd{}( --[a-z]+)*$/", k));
  data.allow.insert(data.allow.end(), {"git status", "/^grep( |$)/", "tee"});
  data.deny = {"git push", "/curl .*\\| *sh/"};
  return data;
}

void BM_ExecGateEmptyPolicy(benchmark::State& state) {
  const tool::shell::ExecPolicy policy(tool::shell::ExecPolicyData{});
  const Files files;
  for (auto _ : state) {
    auto decision = policy.decide(kCommand, files.scope());
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ExecGateEmptyPolicy)->Repetitions(5)->ReportAggregatesOnly(true);

void decide_with_hundred_rules(benchmark::State& state, const char* command) {
  const tool::shell::ExecPolicy policy(hundred_rules());
  const Files files;
  if (!policy.decide(command, files.scope()).allowed) state.SkipWithError("the rules should admit the command");
  for (auto _ : state) {
    auto decision = policy.decide(command, files.scope());
    benchmark::DoNotOptimize(decision);
  }
}

void BM_ExecGate100Rules(benchmark::State& state) {
  decide_with_hundred_rules(state, kCommand);
  state.SetLabel(fmt::format("aim: at most {} µs CPU", kAimMicroseconds));
}
BENCHMARK(BM_ExecGate100Rules)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExecGate100RulesWritingAFile(benchmark::State& state) { decide_with_hundred_rules(state, kWritingCommand); }
BENCHMARK(BM_ExecGate100RulesWritingAFile)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExecGate100RulesOverEmptyRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const tool::shell::ExecPolicy empty(tool::shell::ExecPolicyData{});
  const tool::shell::ExecPolicy rules(hundred_rules());
  const Files files;
  Clock::duration with_rules{};
  Clock::duration baseline{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto decided = rules.decide(kCommand, files.scope());
    const auto middle = Clock::now();
    auto refused = empty.decide(kCommand, files.scope());
    const auto end = Clock::now();
    benchmark::DoNotOptimize(decided);
    benchmark::DoNotOptimize(refused);
    with_rules += middle - start;
    baseline += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["rules_over_empty"] =
      std::chrono::duration<double>(with_rules).count() / std::chrono::duration<double>(baseline).count();
}
BENCHMARK(BM_ExecGate100RulesOverEmptyRatio)->UseManualTime();

constexpr int kCountedDecisions = 1'000;

// Under valgrind: the decisions alone are counted, after a warm-up that fills the
// patterns' caches as a running daemon has them.
void count_decisions(const tool::shell::ExecPolicy& policy, const char* command) {
  const Files files;
  for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(policy.decide(command, files.scope()));
  CALLGRIND_TOGGLE_COLLECT;
  for (int k = 0; k < kCountedDecisions; ++k) benchmark::DoNotOptimize(policy.decide(command, files.scope()));
  CALLGRIND_TOGGLE_COLLECT;
}

// The instructions per decision callgrind counts when this program runs the benchmark
// under it; none when valgrind cannot be run.
std::optional<double> counted_instructions(const std::string& benchmark_name) {
  const fs::path out = fs::temp_directory_path() / fmt::format("exec-gate-bench-{}.callgrind", ::getpid());
  std::vector<std::string> args{"valgrind",
                                "--tool=callgrind",
                                "--collect-atstart=no",
                                "--callgrind-out-file=" + out.native(),
                                fs::read_symlink("/proc/self/exe").native(),
                                "--benchmark_filter=^" + benchmark_name};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const bool ran = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::optional<double> total;
  std::ifstream in(out);
  for (std::string line; ran && std::getline(in, line);) {
    if (line.starts_with("totals: ") || line.starts_with("summary: ")) total = std::stod(line.substr(line.find(' ')));
  }
  std::error_code ignored;
  fs::remove(out, ignored);
  if (!total) return std::nullopt;
  return *total / kCountedDecisions;
}

void report_instructions(benchmark::State& state, const tool::shell::ExecPolicy& policy, const std::string& name,
                         const std::string& label, const char* command = kCommand) {
  if (RUNNING_ON_VALGRIND) {
    count_decisions(policy, command);
    for (auto _ : state) {
    }
    return;
  }
  std::optional<double> instructions;
  for (auto _ : state) instructions = counted_instructions(name);
  if (!instructions) return state.SkipWithError("valgrind could not count the instructions (is it installed?)");
  state.counters["instructions"] = *instructions;
  state.SetLabel(label);
}

void BM_ExecGateEmptyPolicyInstructions(benchmark::State& state) {
  report_instructions(state, tool::shell::ExecPolicy(tool::shell::ExecPolicyData{}),
                      "BM_ExecGateEmptyPolicyInstructions", "baseline: the split and the built-ins");
}
BENCHMARK(BM_ExecGateEmptyPolicyInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExecGate100RulesInstructions(benchmark::State& state) {
  report_instructions(state, tool::shell::ExecPolicy(hundred_rules()), "BM_ExecGate100RulesInstructions",
                      fmt::format("aim: at most {} instructions", kAimInstructions));
}
BENCHMARK(BM_ExecGate100RulesInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// The file gate's resolution of the written file, besides; the system calls it makes are
// not counted (the time benchmark has them).
void BM_ExecGate100RulesWritingAFileInstructions(benchmark::State& state) {
  report_instructions(state, tool::shell::ExecPolicy(hundred_rules()), "BM_ExecGate100RulesWritingAFileInstructions",
                      "the 100 rules, writing a file", kWritingCommand);
}
BENCHMARK(BM_ExecGate100RulesWritingAFileInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
