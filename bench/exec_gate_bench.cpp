// The exec gate's decision for a compound command line against 100 user rules (80 literal,
// 20 patterns; the admitting rules last) and against an empty policy (the baseline: the
// split and the built-ins only). The ratio benchmark times both in the same iterations
// and reports rules_over_empty. Aim: the 100-rule decision at most 2 µs median. The
// redirection check is part of every decision; one more case writes a file, so the
// file gate's resolution of its target is timed too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/shell/exec_policy.h"
#include "cli/shell/file_policy.h"

namespace {

constexpr const char* kCommand = "git status --short && make -j4 2>&1 | tee build.log";
constexpr const char* kWritingCommand = "git status --short && make -j4 > build.log 2>&1";

// Commands start in the transfer folder, where they may write.
struct Files {
  std::string folder = (std::filesystem::temp_directory_path() / "exec-gate-bench-transfer").native();
  tool::shell::FilePolicy policy{tool::shell::FilePolicyData{},
                                 tool::shell::FileGateSetup{folder, false, tool::shell::ProtectedPaths::for_this_user()}};
  tool::shell::RedirectionScope scope() const { return {policy, folder}; }
};

tool::shell::ExecPolicyData hundred_rules() {
  tool::shell::ExecPolicyData data;
  for (int k = 0; k < 78; ++k) data.allow.push_back(fmt::format("tool-{} --run", k));
  for (int k = 0; k < 19; ++k) data.allow.push_back(fmt::format("/^cmd{}( --[a-z]+)*$/", k));
  data.allow.insert(data.allow.end(), {"git status", "/^make( |$)/", "tee"});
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

void BM_ExecGate100Rules(benchmark::State& state) { decide_with_hundred_rules(state, kCommand); }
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

}  // namespace
