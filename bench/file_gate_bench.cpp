// The file gate's decision for a path outside every allowed place (the slowest answer:
// resolution, the protected list, every pattern) with 100 allow patterns and with an
// empty policy (the baseline). The ratio benchmark times both in the same iterations and
// reports patterns_over_empty.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "cli/shell/file_gate/file_policy.h"

namespace {

namespace fs = std::filesystem;

// A scratch home with a transfer folder and the file asked for.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "file-gate-bench-XXXXXX").native();
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable buffer; `root`
    // takes a copy before `pattern` goes out of scope.
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root + "/kestrelon-transfer");
    fs::create_directories(root + "/projects/app/src");
    std::ofstream(root + "/projects/app/src/main.cpp") << "x";
  }
  ~Scratch() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string root;
};

// Made on the first call and kept until the program ends, so the policies and the asked path share
// one folder.
const Scratch& scratch() {
  static const Scratch made;
  return made;
}

tool::shell::FilePolicy make_policy(int patterns) {
  tool::shell::FilePolicyData data;
  for (int k = 0; k < patterns; ++k) data.read_allow.push_back(fmt::format("{}/other{}/*.txt", scratch().root, k));
  return tool::shell::FilePolicy(
      data, tool::shell::FileGateSetup{scratch().root + "/kestrelon-transfer", false, tool::shell::ProtectedPaths::for_this_user()});
}

std::string asked() { return scratch().root + "/projects/app/src/main.cpp"; }

void BM_FileGateEmptyPolicy(benchmark::State& state) {
  const auto policy = make_policy(0);
  const std::string path = asked();
  for (auto _ : state) {
    auto decision = policy.decide(path, tool::shell::FileAccess::read);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_FileGateEmptyPolicy)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FileGate100Patterns(benchmark::State& state) {
  const auto policy = make_policy(100);
  const std::string path = asked();
  for (auto _ : state) {
    auto decision = policy.decide(path, tool::shell::FileAccess::read);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_FileGate100Patterns)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FileGate100PatternsOverEmptyRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  // Both policies and the path are built before the loop, which keeps their cost out of the
  // readings.
  const auto empty = make_policy(0);
  const auto patterns = make_policy(100);
  const std::string path = asked();
  Clock::duration with_patterns{};
  Clock::duration baseline{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto a = patterns.decide(path, tool::shell::FileAccess::read);
    const auto middle = Clock::now();
    auto b = empty.decide(path, tool::shell::FileAccess::read);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    with_patterns += middle - start;
    baseline += end - middle;
    // Only the 100-pattern decision counts as the iteration's time; the empty one goes into
    // `baseline` alone.
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  // Divides the sums of the whole run, so a single noisy reading weighs little: 6 ms against 2 ms
  // in total gives 3.
  state.counters["patterns_over_empty"] =
      std::chrono::duration<double>(with_patterns).count() / std::chrono::duration<double>(baseline).count();
}
BENCHMARK(BM_FileGate100PatternsOverEmptyRatio)->UseManualTime();

}  // namespace
