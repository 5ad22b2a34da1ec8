// A push pass over a synced folder of 50 000 files that are all in sync (one metadata
// read each, their records read a page at a time, and the one workspace listing),
// against `find` reading the same metadata of the same tree, both timed in the same
// iterations.
//
// Two figures, each pass_over_find with its aim:
// - a repeated pass, on a store that has run a pass already: at most 2× find;
// - the first pass on a freshly opened store (opened outside the timing, as the app
//   opens it once at start): at most 4× find.
// The tree, its records and the listing are made before any benchmark runs, never
// inside a timed call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/store/store.h"
#include "app/store/sync_tables.h"
#include "app/sync/local_walk.h"
#include "app/sync/sync_pass.h"
#include "base/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr double kAimRepeated = 2;
constexpr double kAimFirst = 4;
// Pass and find pairs a repetition: one pair is at the mercy of a busy machine.
constexpr int kPairs = 5;
// A folder's id is a UUID, as the app makes them: every row and index entry holds it.
constexpr const char* kFolderId = "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f";

// The tree, its database with every file recorded in sync, and a stand-in tool whose
// listing shows the workspace holding the same files. No store stays open: each
// benchmark opens its own.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "sync-pass-bench-XXXXXX").native();
    root = ::mkdtemp(pattern.data());
    folder = root / "folder";
    database = root / "kestrelon.db";
    for (int d = 0; d < kFolders; ++d) {
      const auto dir = folder / fmt::format("dir{:03}", d);
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / fmt::format("file{:03}.txt", f)) << "content " << f;
    }
    auto store = app::store::Store::open(database).value();
    nlohmann::json listing = nlohmann::json::array();
    auto recorded = store->with_connection([&](app::store::sqlite::Connection& connection)
                                               -> std::expected<void, app::store::StoreError> {
      if (auto added = app::store::add_sync_folder(connection, kFolderId, folder.string(), 1, "user"); !added) {
        return std::unexpected(added.error());
      }
      (void)connection.execute("BEGIN");
      for (const auto& file : app::sync::walk_folder(folder).files) {
        const auto& s = file.state;
        (void)app::store::record_synced_state(connection, kFolderId, file.rel_path,
                                              {s.size, s.mtime_s, s.mtime_ns, s.size, 1000}, 1);
        listing.push_back({{"path", file.rel_path}, {"size", s.size}, {"mtime", 1000}});
      }
      return connection.execute("COMMIT");
    });
    if (!recorded) throw std::runtime_error(recorded.error().message);
    std::ofstream(root / "listing.json") << listing.dump(2);
    tool = root / "tool";
    std::ofstream(tool) << fmt::format("#!/bin/sh\nexec cat '{}'\n", (root / "listing.json").string());
    fs::permissions(tool, fs::perms::owner_all);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  fs::path folder;
  fs::path database;
  fs::path tool;
};

const Scratch& scratch() {
  static const Scratch made;
  return made;
}

void make_scratch(const benchmark::State&) { (void)scratch(); }

std::shared_ptr<app::store::Store> open_store() { return app::store::Store::open(scratch().database).value(); }

// What a pass that moves nothing emits: "scanning", then "idle".
constexpr std::size_t kQuietPassRecords = 2;

// One push pass; the progress records it emitted.
std::size_t push_pass(app::store::Store& store) {
  app::sync::ToolControl control;
  std::size_t emitted = 0;
  app::sync::PassContext context{store, kFolderId, scratch().folder, scratch().root / "staging", control,
                                 [] { return std::optional(scratch().tool); },
                                 [&](app::sync::Phase, std::optional<std::string>, std::optional<std::string>) {
                                   ++emitted;
                                 },
                                 std::nullopt};
  (void)app::sync::run_pass(context);
  return emitted;
}

void find_metadata() {
  auto found = base::process::run({.program = "find", .args = {scratch().folder.string(), "-type", "f", "-printf", "%s %T@ %P\\n"}});
  benchmark::DoNotOptimize(found);
}

// The pass and find in turn, each iteration on the store `store_for_iteration` answers
// (opened outside the timing); the pass's time is the iteration's.
template <class StoreForIteration>
void pass_against_find(benchmark::State& state, StoreForIteration store_for_iteration, double aim) {
  Clock::duration pass{};
  Clock::duration find{};
  bool quiet = true;
  for (auto _ : state) {
    std::shared_ptr<app::store::Store> store = store_for_iteration();
    const auto start = Clock::now();
    quiet = push_pass(*store) == kQuietPassRecords && quiet;
    const auto middle = Clock::now();
    find_metadata();
    const auto end = Clock::now();
    pass += middle - start;
    find += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  if (!quiet) state.SkipWithError("a pass over files in sync moved some");
  state.counters["pass_over_find"] = std::chrono::duration<double>(pass).count() / std::chrono::duration<double>(find).count();
  state.SetLabel(fmt::format("aim: pass_over_find at most {}", aim));
}

double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// A ratio benchmark's settings: kPairs timed pass and find pairs a repetition, three
// repetitions, reported as their min, median and max.
void as_ratio_of_pairs(benchmark::internal::Benchmark* bench) {
  bench->Setup(make_scratch)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kPairs)
      ->Repetitions(3)
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest)
      ->ReportAggregatesOnly(true);
}

void BM_SyncPushPassRepeatedOverFind(benchmark::State& state) {
  const auto store = open_store();
  (void)push_pass(*store);  // the store has run a pass before the timed ones
  pass_against_find(state, [&] { return store; }, kAimRepeated);
}
BENCHMARK(BM_SyncPushPassRepeatedOverFind)->Apply(as_ratio_of_pairs);

void BM_SyncFirstPushPassOverFind(benchmark::State& state) {
  pass_against_find(state, open_store, kAimFirst);
}
BENCHMARK(BM_SyncFirstPushPassOverFind)->Apply(as_ratio_of_pairs);

void BM_SyncPushPassUnchanged50k(benchmark::State& state) {
  const auto store = open_store();
  for (auto _ : state) benchmark::DoNotOptimize(push_pass(*store));
}
BENCHMARK(BM_SyncPushPassUnchanged50k)->Setup(make_scratch)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FindSameTree(benchmark::State& state) {
  for (auto _ : state) find_metadata();
}
BENCHMARK(BM_FindSameTree)->Setup(make_scratch)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
