// The exec gate's decision for a compound command line against 100 user rules (80 literal,
// 20 patterns; the admitting rules last) and against an empty policy (the baseline: the
// split and the built-ins only). The ratio benchmark times both in the same iterations
// and reports rules_over_empty. Aim: the 100-rule decision at most 2 µs median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/shell/exec_policy.h"

namespace {

constexpr const char* kCommand = "git status --short && make -j4 2>&1 | tee build.log";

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
  for (auto _ : state) {
    auto decision = policy.decide(kCommand);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ExecGateEmptyPolicy)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExecGate100Rules(benchmark::State& state) {
  const tool::shell::ExecPolicy policy(hundred_rules());
  if (!policy.decide(kCommand).allowed) state.SkipWithError("the rules should admit the command");
  for (auto _ : state) {
    auto decision = policy.decide(kCommand);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ExecGate100Rules)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ExecGate100RulesOverEmptyRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const tool::shell::ExecPolicy empty(tool::shell::ExecPolicyData{});
  const tool::shell::ExecPolicy rules(hundred_rules());
  Clock::duration with_rules{};
  Clock::duration baseline{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto decided = rules.decide(kCommand);
    const auto middle = Clock::now();
    auto refused = empty.decide(kCommand);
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
