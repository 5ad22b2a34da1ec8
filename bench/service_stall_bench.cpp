// Local commands and healthy service routes while the service holds 200 calls unanswered
// (a mix across the wallet, credit, agent-configuration, threads and workspace clients),
// on the headless platform against the in-process stand-in. Each command's round trip
// is timed with the calls held; the same command with nothing held is its baseline,
// measured first in the same run (`idle_ms`, `vs_idle`). The threads of the process are
// counted idle and with the calls held, and the quit (cancel every call, shut the
// runtime down) is timed with the 200 in flight. Run it as the machine allows, e.g.
// `taskset -c 0,1 build/bench/service_stall_bench`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands/async_runtime.h"
#include "app/commands/dispatcher.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_state.h"
#include "devservice/agent_config_routes.h"
#include "devservice/ai_routes.h"
#include "devservice/server.h"
#include "devservice/test_jwt.h"
#include "platform/headless/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::Json;

constexpr std::size_t kHeld = 200;
constexpr int kBaselineSamples = 20;

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

struct Held {
  const char* command;
  Json args;
  const char* path;
};

const std::vector<Held>& held_calls() {
  static const std::vector<Held> calls = {
      {"wallet_2fa_status", Json::object(), "/account/v1/private/2fa/status"},
      {"credit_balance", Json::object(), "/credit/api/credits"},
      {"chat_advisor_get_config", Json::object(), "/preview/api/advisor/config"},
      {"chat_messages_list", Json{{"id", "t1"}}, "/ai/api/zelto/messages"},
      {"chat_models_list", Json{{"threadId", "t1"}}, "/preview/chat/models"},
  };
  return calls;
}

// The application signed in against the stand-in, in a scratch data folder.
class World {
 public:
  World() {
    char pattern[] = "/tmp/kestrelon-stall-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
    scratch_ = pattern;
    auto started = devservice::Server::start();
    if (!started) throw std::runtime_error(started.error());
    server_ = std::move(*started);
    devservice::install_ai_routes(*server_);
    devservice::install_agent_config_routes(*server_);
    for (const auto& held : held_calls()) {
      server_->script("GET", held.path, devservice::Script::always({.status = 200, .stall_before_status = true}));
    }
    ::setenv("KESTRELON_DEV_SERVICE", server_->origin().c_str(), 1);
    ::setenv("XDG_DATA_HOME", scratch_.c_str(), 1);

    const fs::path data = scratch_ / "com.kestrelonhub.app";
    auto store = app::open_app_store(data);
    if (!store) throw std::runtime_error(store.error().message);
    const std::string token = devservice::mint_access_token("u1", "ctr_bench", 4102444800);
    (void)(*store)->with_connection([&](app::store::sqlite::Connection& connection) {
      return app::session::row::set(connection, {.access_token = token, .expires_at = 4102444800, .container_id = "ctr_bench"}, 1);
    });
    platform::Builder builder;
    builder.manage<app::AppState>(std::move(*store));
    builder.manage<app::settings::SettingsState>(app::settings::settings_file(data));
    builder.manage<app::session::SessionServices>(app::session::SessionServices{.runtime = runtime_, .timings = {}});
    builder.on_command(app::commands::Dispatcher(app::commands::app_commands(), runtime_));
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.bench";
    config.windows = {platform::WindowRecord{.label = "main"}};
    harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
    harness_->start();
  }

  ~World() {
    runtime_->shutdown();
    harness_.reset();
    server_->stop();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // Starts the held calls and returns once the stand-in has all of them.
  void hold() {
    for (std::size_t i = 0; i < kHeld; ++i) {
      const Held& held = held_calls()[i % held_calls().size()];
      held_ids_.push_back(*harness_->invoke("main", held.command, held.args));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (held_requests() < kHeld && Clock::now() < deadline) harness_->run_until_idle();
    if (held_requests() < kHeld) throw std::runtime_error("the stand-in never saw every held call");
  }

  // One round trip of `command`, in milliseconds; it must answer.
  double round_trip_ms(const std::string& command, const Json& args) {
    const auto start = Clock::now();
    auto id = harness_->invoke("main", command, args);
    if (!id || !harness_->run_until([&] { return harness_->answer(*id).has_value(); }, std::chrono::seconds(30))) {
      throw std::runtime_error(command + " did not answer");
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  // Cancels every call in flight and shuts the runtime down, as quitting does.
  double quit_ms() {
    const auto start = Clock::now();
    runtime_->cancel_service_calls();
    for (std::uint64_t id : held_ids_) {
      (void)harness_->run_until([&] { return harness_->answer(id).has_value(); }, std::chrono::seconds(30));
    }
    runtime_->shutdown();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  std::size_t held_requests() const {
    std::size_t count = 0;
    for (const auto& held : held_calls()) {
      for (const auto& request : server_->requests()) count += request.target.starts_with(held.path) ? 1 : 0;
    }
    return count;
  }

  fs::path scratch_;
  std::unique_ptr<devservice::Server> server_;
  std::shared_ptr<app::commands::AsyncRuntime> runtime_ = std::make_shared<app::commands::AsyncRuntime>();
  std::unique_ptr<platform::headless::Harness> harness_;
  std::vector<std::uint64_t> held_ids_;
};

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void BM_AnswerWhileHeld(benchmark::State& state, const std::string& command, const Json& args) {
  World world;
  std::vector<double> idle;
  for (int i = 0; i < kBaselineSamples; ++i) idle.push_back(world.round_trip_ms(command, args));
  const auto idle_threads = static_cast<double>(thread_count());
  world.hold();
  const auto held_threads = static_cast<double>(thread_count());
  std::vector<double> held;
  for (auto _ : state) {
    const double ms = world.round_trip_ms(command, args);
    held.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  const double idle_median = median(idle);
  state.counters["idle_ms"] = idle_median;
  state.counters["held_ms"] = median(held);
  state.counters["vs_idle"] = median(held) / std::max(idle_median, 1e-3);
  state.counters["threads_idle"] = idle_threads;
  state.counters["threads_held"] = held_threads;
}

void BM_QuitWhileHeld(benchmark::State& state) {
  for (auto _ : state) {
    World world;
    world.hold();
    state.SetIterationTime(world.quit_ms() / 1000.0);
  }
}

BENCHMARK_CAPTURE(BM_AnswerWhileHeld, settings_get, std::string("settings_get"), Json::object())
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AnswerWhileHeld, cli_status, std::string("cli_status"), Json::object())
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AnswerWhileHeld, chat_threads_list, std::string("chat_threads_list"), Json::object())
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// A healthy route of a host whose other routes hold calls.
BENCHMARK_CAPTURE(BM_AnswerWhileHeld, healthy_route, std::string("chat_hooks_get_config"), Json::object())
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QuitWhileHeld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
