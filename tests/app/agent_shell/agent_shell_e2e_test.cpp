// The local agent's whole life as the application drives it, with the real tool and the
// stand-in service: in a fresh home the app downloads the tool from the release feed
// (signed with a key of the test's), pairs it, starts the daemon, restarts it after a
// policy edit, and signs out, which stops the daemon, ends the session and the live task
// websocket, and unpairs the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <variant>
#include <vector>

#include "app/agent_shell/daemon_files.h"
#include "app/app_state.h"
#include "app/log_capture.h"
#include "app/run.h"
#include "app/session/session_row.h"
#include "app/settings/scratch.h"
#include "app/setup_hook.h"
#include "support/release_signer.h"
#include "base/base64.h"
#include "base/process.h"
#include "base/time.h"
#include "devservice/release_routes.h"
#include "devservice/server.h"
#include "devservice/test_jwt.h"
#include "devservice/working_service.h"
#include "platform/headless/harness.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using platform::Json;
using test_support::read_text;

class LocalAgentEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    test_support::LogCapture::instance().clear();
    auto started = devservice::Server::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    service_ = std::move(*started);
    devservice::install_working_service(*service_);
    release_ = release_build();
    devservice::publish_release(*service_, {release_, signer_.sign(release_)});
    // The live task websocket: held open until the application closes it.
    service_->handle_websocket("/preview/ws/sync", [this](devservice::WebsocketSession& session) {
      ++live_sockets_opened_;
      while (session.receive()) {
      }
      if (session.peer_close_code()) ++live_sockets_closed_by_app_;
    });
    dev_service_.emplace("KESTRELON_DEV_SERVICE", service_->origin());
    release_key_.emplace("KESTRELON_RELEASE_KEY", signer_.public_key());
  }

  void TearDown() override {
    if (harness_) {
      harness_->app().request_exit();  // also stops a daemon a failed step left running
      EXPECT_TRUE(harness_->run_until([&] { return harness_->exit_code().has_value(); }, 10s));
      runtime_->shutdown();
      harness_.reset();
    }
    if (service_) service_->stop();
  }

  void start_app() {
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests";
    config.resources_dir = scratch_.path() / "resources";  // nothing shipped: the download road
    config.windows = {platform::WindowRecord{.label = "main"}};
    auto prepared = prepare([config] { return std::expected<platform::AppConfig, std::string>(config); });
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    runtime_ = prepared->runtime;
    prepared->builder.setup([](platform::App& app) {
      SetupTimings timings{.boot_complete = 0ms, .autostart = 0ms};
      timings.sync_ws.no_session_wait = 50ms;
      return run_setup_hook_with(app, timings);
    });
    harness_ = platform::headless::Harness::create(std::move(prepared->builder), std::move(prepared->config));
    harness_->start(on_run_event);
  }

  // "ok:<json>" or "err:<json>". The install downloads and checks the whole tool, which
  // a sanitizer build makes large and slow: it gets longer on a loaded machine.
  std::string call(std::string name, Json args = Json::object()) {
    const auto limit = name == "cli_install" ? 180s : 30s;
    auto answer = harness_->call("main", name, std::move(args), limit);
    if (!answer) return "no answer: " + answer.error().message;
    return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
  }
  Json ok_json(std::string name, Json args = Json::object()) {
    const std::string answer = call(name, std::move(args));
    EXPECT_TRUE(answer.starts_with("ok:")) << name << " answered " << answer;
    return answer.starts_with("ok:") ? Json::parse(answer.substr(3)) : Json();
  }

  // The tool as a release ships it, without its debug sections (a small fraction of the
  // size, so the download stays quick); the whole build where objcopy is missing.
  std::string release_build() const {
    const std::filesystem::path objcopy = "/usr/bin/objcopy";
    const auto stripped = scratch_.path() / "release" / "kestrelon";
    std::filesystem::create_directories(stripped.parent_path());
    if (std::filesystem::exists(objcopy)) {
      auto ran = base::process::run(
          {.program = objcopy.string(), .args = {"--strip-debug", KESTRELON_TOOL_BINARY, stripped.string()}});
      if (ran && ran->status.success()) return read_text(stripped);
    }
    return read_text(KESTRELON_TOOL_BINARY);
  }

  // Runs the loop while polling `done`, which waits on the tool's processes.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      harness_->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  void store_session() {
    const auto token = devservice::mint_access_token("user-e2e", "container-e2e", base::time::now_s() + 3600);
    auto state = harness_->app().state<AppState>();
    ASSERT_TRUE(state.has_value());
    auto written = (*state)->store->with_connection([&](store::sqlite::Connection& connection) {
      return session::row::set(
          connection, session::AppSession{.access_token = token, .expires_at = base::time::now_s() + 3600,
                                          .container_id = "container-e2e"},
          1);
    });
    ASSERT_TRUE(written) << written.error().message;
  }
  bool session_stored() {
    auto state = harness_->app().state<AppState>();
    auto read = (*state)->store->with_connection(
        [](store::sqlite::Connection& connection) { return session::row::get(connection); });
    return read && read->has_value();
  }

  // Installs and pairs the tool, then puts a recorder of its "agent-shell" runs in its
  // place that hands every call on to it.
  void install_counted_tool() {
    ASSERT_TRUE(ok_json("cli_install").is_string());
    ASSERT_EQ(call("identity_pair", {{"bundle", bundle()}}), "ok:null");
    const auto bin = scratch_.path() / "data/com.kestrelonhub.app/bin";
    std::filesystem::rename(bin / "kestrelon", bin / "kestrelon-real");
    scratch_.write("data/com.kestrelonhub.app/bin/kestrelon",
                   "#!/bin/sh\n[ \"$1\" = agent-shell ] && echo run >> \"" + (scratch_.path() / "runs").string() +
                       "\"\nexec \"" + (bin / "kestrelon-real").string() + "\" \"$@\"\n",
                   true);
  }
  int tool_starts() const {
    const auto file = scratch_.path() / "runs";
    return std::filesystem::exists(file) ? static_cast<int>(read_text(file).size() / 4) : 0;
  }
  // Invokes every call at once, then runs the loop until each is answered.
  std::vector<std::string> call_together(const std::vector<std::pair<std::string, Json>>& calls) {
    std::vector<std::uint64_t> ids;
    for (const auto& [name, args] : calls) ids.push_back(*harness_->invoke("main", name, args));
    std::vector<std::string> answers;
    const bool all = harness_->run_until(
        [&] { return std::ranges::all_of(ids, [&](auto id) { return harness_->answer(id).has_value(); }); }, 30s);
    EXPECT_TRUE(all) << "not every call was answered";
    for (auto id : ids) {
      const auto answer = harness_->answer(id);
      answers.push_back(!answer ? "no answer" : *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump());
    }
    return answers;
  }

  std::string bundle() const {
    const Json fields{{"d", service_->origin() + "/gateway"}, {"k", "kr_e2e-desktop-key"}, {"x", {"shell", "files"}}};
    return "kestrelon_" + base::base64::encode_url(fields.dump());
  }

  test_support::TempFolder scratch_;
  test_support::ScopedEnv home_{"HOME", (scratch_.path() / "home").string()};
  test_support::ScopedEnv data_{"XDG_DATA_HOME", (scratch_.path() / "data").string()};
  test_support::ScopedEnv config_{"XDG_CONFIG_HOME", (scratch_.path() / "config").string()};
  test_support::ScopedEnv cache_{"XDG_CACHE_HOME", (scratch_.path() / "cache").string()};
  test_support::ScopedEnv state_{"KRCHATROOM_HOME", (scratch_.path() / "state").string()};
  // The daemon must stay the binary the test installed, and start detached.
  test_support::ScopedEnv no_update_{"KRCHILD_NO_SELF_UPDATE", "1"};
  test_support::ScopedEnv not_a_child_{"KRCHILD", std::nullopt};
  std::optional<test_support::ScopedEnv> dev_service_;
  std::optional<test_support::ScopedEnv> release_key_;
  test_support::ReleaseSigner signer_;
  std::string release_;  // the published build
  std::unique_ptr<devservice::Server> service_;
  std::atomic<int> live_sockets_opened_{0};
  std::atomic<int> live_sockets_closed_by_app_{0};
  std::shared_ptr<commands::AsyncRuntime> runtime_;
  std::unique_ptr<platform::headless::Harness> harness_;
};

TEST_F(LocalAgentEndToEnd, InstallPairStartRestartAfterAPolicyEditAndSignOut) {
  start_app();
  store_session();
  ASSERT_TRUE(eventually([&] { return live_sockets_opened_ > 0; })) << "the live task websocket connects";

  EXPECT_EQ(ok_json("cli_status")["health"], "missing");
  const Json installed = ok_json("cli_install");
  ASSERT_TRUE(installed.is_string());
  EXPECT_NE(installed.get<std::string>().find("kestrelon version"), std::string::npos) << installed;
  EXPECT_EQ(read_text(scratch_.path() / "data/com.kestrelonhub.app/bin/kestrelon"), release_);
  const Json pin = ok_json("cli_ensure_pinned");
  EXPECT_EQ(pin["satisfied"], true) << pin;
  EXPECT_EQ(pin["action"], "ok") << pin;

  EXPECT_EQ(call("identity_pair", {{"bundle", bundle()}}), "ok:null");
  const auto identity_file = scratch_.path() / "state" / "identity.json";
  ASSERT_TRUE(std::filesystem::exists(identity_file)) << "the tool stored its pairing";
  EXPECT_EQ(call("agent_shell_start", {{"foreground", false}, {"yolo", false}}), "ok:null");
  Json status;
  ASSERT_TRUE(eventually([&] {
    status = ok_json("agent_shell_status");
    return status["running"] == true;
  })) << status;
  EXPECT_EQ(status["blocked"], nullptr);
  EXPECT_EQ(status["launched_with"], (Json{{"foreground", false}, {"yolo", false}}));
  const int first_pid = status["pid"].get<int>();
  EXPECT_GT(first_pid, 0);

  // The watcher's quiet period passes, then the daemon is stopped and started anew.
  EXPECT_EQ(call("exec_policy_add_allow", {{"pattern", "echo"}}), "ok:null");
  ASSERT_TRUE(eventually([&] {
    status = ok_json("agent_shell_status");
    return status["running"] == true && status["pid"] != first_pid;
  })) << "no restart after the policy edit: " << status;

  ASSERT_TRUE(session_stored());
  EXPECT_EQ(call("identity_logout"), "ok:null");
  EXPECT_EQ(ok_json("agent_shell_status")["running"], false);
  EXPECT_FALSE(session_stored());
  EXPECT_FALSE(std::filesystem::exists(identity_file));
  EXPECT_TRUE(eventually([&] { return live_sockets_closed_by_app_ > 0; }))
      << "the sign-out tells the live task websocket to close";
}

// The sign-in's autostart and the wizard's bridge step start the daemon at the same
// moment; a Stop and a Start pressed one after the other follow each other.
TEST_F(LocalAgentEndToEnd, StartsAndStopsOfTheBridgeTakeTurns) {
  start_app();
  install_counted_tool();
  const Json plain{{"foreground", false}, {"yolo", false}};
  EXPECT_EQ(call_together({{"agent_shell_start", plain}, {"agent_shell_start", plain}}),
            (std::vector<std::string>{"ok:null", "ok:null"}));
  EXPECT_EQ(tool_starts(), 1) << "the second start found the first one's daemon";
  const Json first = ok_json("agent_shell_status");
  ASSERT_EQ(first["running"], true) << first;

  EXPECT_EQ(call_together({{"agent_shell_stop", Json::object()}, {"agent_shell_start", plain}}),
            (std::vector<std::string>{"ok:null", "ok:null"}));
  EXPECT_EQ(tool_starts(), 2) << "the start came after the stop, and ran the tool again";
  // The new daemon writes its pid just after it takes the lock.
  Json again;
  EXPECT_TRUE(eventually([&] {
    again = ok_json("agent_shell_status");
    return again["running"] == true && again["pid"] != first["pid"];
  })) << again;
}

// A policy change brings the bridge up under the new rules when the tool is paired,
// also when no daemon ran before it, and tells the page so once it is up.
TEST_F(LocalAgentEndToEnd, APolicyChangeStartsAStoppedBridge) {
  start_app();
  install_counted_tool();
  ASSERT_EQ(ok_json("agent_shell_status")["running"], false);
  const auto told_up = [&] {
    for (const auto& message : harness_->window("main")->messages) {
      const auto* event = std::get_if<platform::PageEvent>(&message);
      if (event != nullptr && event->event == "shell:status" && event->payload == true) return true;
    }
    return false;
  };
  ASSERT_FALSE(told_up());
  EXPECT_EQ(call("exec_policy_add_allow", {{"pattern", "echo"}}), "ok:null");
  Json status;
  EXPECT_TRUE(eventually([&] {
    status = ok_json("agent_shell_status");
    return status["running"] == true;
  })) << "the policy change left the bridge stopped: " << status;
  EXPECT_EQ(tool_starts(), 1);
  EXPECT_TRUE(eventually(told_up)) << "the page was never told the bridge is up again";
}

}  // namespace
}  // namespace app
