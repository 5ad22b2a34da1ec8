// A push pass over a synced folder of 50 000 files that are all in sync (one metadata
// read and one record lookup each, and the one workspace listing), against `find`
// reading the same metadata of the same tree. The ratio benchmark times both in the same
// iterations and reports pass_over_find.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/store/store.h"
#include "app/store/sync_tables.h"
#include "app/sync/local_walk.h"
#include "app/sync/sync_pass.h"
#include "base/process.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

// The tree, its store with every file recorded in sync, and a stand-in tool whose
// listing shows the workspace holding the same files.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "sync-pass-bench-XXXXXX").native();
    root = ::mkdtemp(pattern.data());
    folder = root / "folder";
    for (int d = 0; d < kFolders; ++d) {
      const auto dir = folder / fmt::format("dir{:03}", d);
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(dir / fmt::format("file{:03}.txt", f)) << "content " << f;
    }
    store = app::store::Store::open(root / "kestrelon.db").value();
    nlohmann::json listing = nlohmann::json::array();
    auto recorded = store->with_connection([&](app::store::sqlite::Connection& connection)
                                               -> std::expected<void, app::store::StoreError> {
      if (auto added = app::store::add_sync_folder(connection, "bench", folder.string(), 1, "user"); !added) {
        return std::unexpected(added.error());
      }
      (void)connection.execute("BEGIN");
      for (const auto& file : app::sync::walk_folder(folder).files) {
        const auto& s = file.state;
        (void)app::store::record_synced_state(connection, "bench", file.rel_path,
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
  fs::path tool;
  std::shared_ptr<app::store::Store> store;
};

const Scratch& scratch() {
  static const Scratch made;
  return made;
}

std::size_t push_pass() {
  app::sync::ToolControl control;
  std::size_t sent = 0;
  app::sync::PassContext context{*scratch().store, "bench", scratch().folder, control,
                                 [] { return std::optional(scratch().tool); },
                                 [&](app::sync::Phase, std::optional<std::string>, std::optional<std::string>) { ++sent; },
                                 std::nullopt};
  (void)app::sync::run_pass(context);
  return sent;
}

void find_metadata() {
  auto found = base::process::run({.program = "find", .args = {scratch().folder.string(), "-type", "f", "-printf", "%s %T@ %P\\n"}});
  benchmark::DoNotOptimize(found);
}

void BM_SyncPushPassUnchanged50k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(push_pass());
}
BENCHMARK(BM_SyncPushPassUnchanged50k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FindSameTree(benchmark::State& state) {
  for (auto _ : state) find_metadata();
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SyncPushPassOverFindRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration pass{};
  Clock::duration find{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(push_pass());
    const auto middle = Clock::now();
    find_metadata();
    const auto end = Clock::now();
    pass += middle - start;
    find += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["pass_over_find"] = std::chrono::duration<double>(pass).count() / std::chrono::duration<double>(find).count();
}
BENCHMARK(BM_SyncPushPassOverFindRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
