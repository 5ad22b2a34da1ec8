// The setup hook on the headless platform, wired as start-up wires it: what each step
// leaves behind that a page or the system can see, the autostart deciding from the
// tool's pairing, a failing step that leaves the others running, and the exit request
// that joins the live task websocket before the engine goes.
#include "app/setup_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/chat/sync_ws.h"
#include "app/deeplink/boot_mark.h"
#include "app/log_capture.h"
#include "app/run.h"
#include "app/settings/scratch.h"
#include "platform/headless/harness.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::CapturedValue;
using test_support::read_text;

class SetupHook : public testing::Test {
 protected:
  void SetUp() override { test_support::LogCapture::instance().clear(); }

  void TearDown() override {
    if (!harness_) return;
    harness_->app().request_exit();
    EXPECT_TRUE(harness_->run_until([&] { return harness_->exit_code().has_value(); }, 10s));
    runtime_->shutdown();
  }

  // Start-up as the program does it, with the hook's waits shortened.
  void start(std::vector<std::string> windows = {"main"}) {
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests";
    config.resources_dir = scratch_.path() / "resources";  // no shipped tool
    for (auto& label : windows) config.windows.push_back(platform::WindowRecord{.label = std::move(label)});
    auto prepared = prepare([config] { return std::expected<platform::AppConfig, std::string>(config); });
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    runtime_ = prepared->runtime;
    prepared->builder.setup([](platform::App& app) {
      return run_setup_hook_with(app, SetupTimings{.boot_complete = 0ms, .autostart = 0ms});
    });
    harness_ = platform::headless::Harness::create(std::move(prepared->builder), std::move(prepared->config));
    harness_->start(on_run_event);
  }

  // Runs the loop while polling `done`, which may wait on other threads and processes.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (harness_->run_until(done, 20ms)) return true;
    }
    return done();
  }

  static bool logged(std::string_view message) {
    const auto events = test_support::LogCapture::instance().events();
    return std::ranges::any_of(events, [&](const auto& e) { return e.message == message; });
  }
  static std::optional<test_support::CapturedEvent> autostart_outcome() {
    for (const auto& e : test_support::LogCapture::instance().events()) {
      if (e.field("action") == CapturedValue(std::string("agent_shell_autostart")) && e.field("outcome")) return e;
    }
    return std::nullopt;
  }

  // The managed tool: records its arguments and exits 0 without starting a daemon.
  void install_recording_tool() const {
    scratch_.write("data/com.kestrelonhub.app/bin/kestrelon",
                   "#!/bin/sh\necho \"$@\" >> \"" + (scratch_.path() / "tool-args").string() + "\"\n", true);
  }
  std::string tool_args() const {
    const auto file = scratch_.path() / "tool-args";
    return std::filesystem::exists(file) ? read_text(file) : "";
  }
  std::filesystem::path policy_folder() const { return scratch_.path() / "config" / "kestrelon"; }

  test_support::TempFolder scratch_;
  test_support::ScopedEnv home_{"HOME", (scratch_.path() / "home").string()};
  test_support::ScopedEnv data_{"XDG_DATA_HOME", (scratch_.path() / "data").string()};
  test_support::ScopedEnv config_{"XDG_CONFIG_HOME", (scratch_.path() / "config").string()};
  test_support::ScopedEnv state_{"KRCHATROOM_HOME", (scratch_.path() / "state").string()};
  test_support::ScopedEnv service_{"KESTRELON_DEV_SERVICE", std::nullopt};
  std::shared_ptr<commands::AsyncRuntime> runtime_;
  std::unique_ptr<platform::headless::Harness> harness_;
};

TEST_F(SetupHook, StartsEveryServiceBeforeTheFirstCommand) {
  start({"main", "floating-chat"});
  ASSERT_FALSE(harness_->exit_code().has_value()) << "the hook succeeded";

  std::vector<std::string> titles;
  for (const auto& submenu : harness_->menu_bar()) titles.push_back(submenu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Kestrelon", "Edit", "View"}));
  ASSERT_EQ(harness_->menu_bar().back().items.size(), 1u);
  EXPECT_EQ(harness_->menu_bar().back().items[0].id, "reload");
  EXPECT_EQ(harness_->menu_bar().back().items[0].accelerator, "CmdOrCtrl+R");

  const auto& main_scripts = harness_->window("main")->scripts;
  ASSERT_EQ(main_scripts.size(), 1u) << "the native-feel script, in the main window only";
  EXPECT_NE(main_scripts[0].find("__kestrelonNativeFeel"), std::string::npos);
  EXPECT_TRUE(harness_->window("floating-chat")->scripts.empty());
  harness_->activate_menu_item("reload");
  harness_->run_until_idle();
  EXPECT_EQ(harness_->window("main")->scripts.back(), "location.reload()");

  EXPECT_TRUE(std::filesystem::is_directory(policy_folder())) << "the watcher made the folder it watches";
  EXPECT_TRUE(harness_->app().state<chat::SyncWsHandle>().has_value());
  EXPECT_TRUE(eventually([&] { return deeplink::boot_complete_at(harness_->app()).has_value(); }));
}

TEST_F(SetupHook, TheAutostartFollowsTheToolsPairing) {
  struct Case {
    const char* identity;  // nullptr: the tool was never paired
    const char* tool_args;
    const char* logged;
  };
  const Case cases[] = {
      {nullptr, "", "identity not paired, skipping"},
      {R"({"d":"http://127.0.0.1:9","k":"kr_key","x":["shell"]})", "agent-shell\n", "starting agent bridge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity ? c.identity : "unpaired");
    std::filesystem::remove_all(scratch_.path() / "state");
    std::filesystem::remove(scratch_.path() / "tool-args");
    if (c.identity != nullptr) scratch_.write("state/identity.json", c.identity);
    install_recording_tool();
    test_support::LogCapture::instance().clear();
    start();
    ASSERT_TRUE(eventually([&] { return logged(c.logged); }));
    if (c.identity != nullptr) {
      ASSERT_TRUE(eventually([&] { return autostart_outcome().has_value(); }));
      EXPECT_EQ(autostart_outcome()->field("outcome"), CapturedValue(std::string("ok")));
      EXPECT_EQ(read_text(scratch_.path() / "state" / "cli-shell" / "launch-opts.json"),
                R"({"foreground":false,"yolo":false})");
    }
    EXPECT_EQ(tool_args(), c.tool_args) << "neither foreground nor yolo";
    TearDown();
    harness_.reset();
  }
}

TEST_F(SetupHook, AFailedStepLeavesTheOthersRunning) {
  // The policy folder cannot be made (its parent is a file), and there is no main window
  // to take the page script.
  scratch_.write("config", "not a folder");
  start({"floating-chat"});
  ASSERT_FALSE(harness_->exit_code().has_value()) << "the hook succeeded";
  EXPECT_TRUE(logged("policy watcher disabled for this session"));
  EXPECT_EQ(harness_->menu_bar().size(), 3u);
  EXPECT_TRUE(harness_->window("floating-chat")->scripts.empty());
  EXPECT_TRUE(harness_->app().state<chat::SyncWsHandle>().has_value());
  EXPECT_TRUE(eventually([&] { return logged("identity not paired, skipping"); })) << "the autostart still ran";
  EXPECT_TRUE(eventually([&] { return deeplink::boot_complete_at(harness_->app()).has_value(); }));
}

TEST_F(SetupHook, TheExitRequestJoinsTheLiveTaskSocket) {
  start();
  auto socket = harness_->app().state<chat::SyncWsHandle>();
  ASSERT_TRUE(socket.has_value());
  harness_->app().request_exit();
  // Waiting 2 s for a session, the task must still end as soon as it is told.
  ASSERT_TRUE(harness_->run_until([&] { return harness_->exit_code().has_value(); }, 10s));
  EXPECT_FALSE((*socket)->send_stop()) << "the task had ended before the loop did";
  runtime_->shutdown();
  harness_.reset();
}

}  // namespace
}  // namespace app
