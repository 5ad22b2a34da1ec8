// The tray on the headless platform: its menu and icon for each pairing and bridge
// state, in both languages, the actions of its items, and "shell:status" on every refresh.
#include "app/desktop/tray/tray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/async_runtime.h"
#include "app/session/session_services.h"
#include "app/settings/scratch.h"
#include "app/desktop/tray/texts.h"
#include "app/log_capture.h"
#include "platform/headless/harness.h"

namespace app::tray {
namespace {

using namespace std::chrono_literals;
using identity::Identity;
using identity::IdentityState;
using test_support::ScopedEnv;

// What a menu shows: "label|enabled" per item, "-" for a separator.
std::vector<std::string> shown(const std::vector<platform::MenuItem>& items) {
  std::vector<std::string> out;
  // A separator's label and enabled flag are ignored, so it compares as a bare "-". Any other item
  // joins both into one string, so a wrong label and a wrong state show up in the same comparison.
  for (const auto& item : items) out.push_back(item.separator ? "-" : item.label + (item.enabled ? "|on" : "|off"));
  return out;
}

// The PNG's colour type: 4 grey with alpha (stopped), 6 RGBA (running).
int colour_type(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }

// LANG alone names the language here: LC_ALL and LANGUAGE are held at no value, because either
// could otherwise bring in the language of the machine running the tests. As a base class it also
// settles the language before a derived fixture's SetUp builds any menu.
struct English : testing::Test {
  ScopedEnv all_{"LC_ALL", std::nullopt};
  ScopedEnv lang_{"LANG", "en_GB.UTF-8"};
  ScopedEnv language_{"LANGUAGE", std::nullopt};
};

using TrayMenu = English;

// The expected menus pin how the two inputs combine. The start item depends on the identity and on
// whether the bridge runs, while the stop item follows the bridge alone.
TEST_F(TrayMenu, FollowsPairingAndBridge) {
  // The list in braces decides whether the agent may run the bridge. With "shell" in it the start
  // item is offered; with only "files" its label turns into the reason why not.
  const Identity shell{IdentityState::paired, std::nullopt, {"shell", "files"}, std::nullopt};
  const Identity files_only{IdentityState::paired, std::nullopt, {"files"}, std::nullopt};
  const Identity expired{IdentityState::expired, std::nullopt, {"shell"}, 5};
  struct Case {
    Identity identity;
    bool running;
    std::vector<std::string> menu;
  };
  // In the last case the sign-in has expired while the bridge still runs. Start is replaced by the
  // pairing hint, yet "Stop bridge" stays on, so a running bridge can still be ended without
  // signing in again.
  const std::vector<Case> cases = {
      {Identity{}, false,
       {"Not paired · Bridge off|off", "-", "Pair an agent to start the bridge|off", "Stop bridge|off", "-",
        "Open Kestrelon|on", "Reload window|on", "Quit|on"}},
      {files_only, false,
       {"Paired · Bridge off|off", "-", "This agent can't run the bridge|off", "Stop bridge|off", "-",
        "Open Kestrelon|on", "Reload window|on", "Quit|on"}},
      {shell, false,
       {"Paired · Bridge off|off", "-", "Start bridge|on", "Stop bridge|off", "-", "Open Kestrelon|on",
        "Reload window|on", "Quit|on"}},
      {shell, true,
       {"Paired · Bridge connected|off", "-", "Start bridge|off", "Stop bridge|on", "-", "Open Kestrelon|on",
        "Reload window|on", "Quit|on"}},
      {expired, true,
       {"Agent sign-in expired · Bridge connected|off", "-", "Pair an agent to start the bridge|off", "Stop bridge|on",
        "-", "Open Kestrelon|on", "Reload window|on", "Quit|on"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(menu(status_of(c.identity, c.running))), c.menu);
  }
  std::vector<std::string> ids;
  // Ids are what activation goes by, so they are pinned apart from the labels, which change with
  // language and state. Both separators carry an empty id.
  for (const auto& item : menu(status_of(shell, false))) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"header", "", "start", "stop", "", "open", "reload", "quit"}));
}

TEST(TrayTexts, TheLocaleVariablesPickTheLanguage) {
  struct Case {
    std::optional<std::string> all, lang, language;
    Language expected;
  };
  // One variable naming Chinese is enough in these cases, even beside an LC_ALL of "C" or
  // "en_US.UTF-8", and "ZH_tw" shows that case is ignored. A lone "z" is too short to match, and
  // "zh" followed by a byte that is not UTF-8 falls back to English.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, Language::english},
      {std::nullopt, "zh_CN.UTF-8", std::nullopt, Language::chinese},
      {"C", std::nullopt, "zh", Language::chinese},
      {"en_US.UTF-8", "ZH_tw", std::nullopt, Language::chinese},
      {std::nullopt, "z", std::nullopt, Language::english},
      {std::string("zh\xff"), std::nullopt, std::nullopt, Language::english},
  };
  for (const Case& c : cases) {
    // These three live for one pass of the loop, so no case inherits the variables of the one
    // before.
    ScopedEnv all("LC_ALL", c.all), lang("LANG", c.lang), language("LANGUAGE", c.language);
    EXPECT_EQ(desktop_language(), c.expected) << c.all.value_or("-") << " " << c.lang.value_or("-") << " "
                                              << c.language.value_or("-");
  }
  // header_label takes no language argument and so depends on the environment set here, whereas
  // text is told its language outright. A key without a translation comes back as itself.
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  EXPECT_EQ(header_label(false, IdentityState::paired), "已配对 · 连接已断开");
  EXPECT_EQ(text("tray.quit", Language::chinese), "退出");
  EXPECT_EQ(text("tray.no.such.key", Language::chinese), "tray.no.such.key");
}

class TrayApp : public English {
 protected:
  void SetUp() override {
    platform::Builder builder;
    // The session services are handed over before the setup step is registered, so they are in
    // place when build runs.
    builder.manage<session::SessionServices>(session::SessionServices{runtime_, {}});
    builder.setup([](platform::App& app) -> std::expected<void, platform::Error> {
      build(app);
      return {};
    });
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests";
    // The window starts hidden, which is what lets the "open" item prove that it shows it.
    config.windows = {platform::WindowRecord{.label = "main", .visible = false}};
    harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
    harness_->start();
  }
  // The runtime is shut down while the harness still exists. Only afterwards are the members
  // destroyed, in reverse order of declaration: harness, runtime, variables, folder.
  void TearDown() override { runtime_->shutdown(); }

  // Picks the payloads of "shell:status" out of everything sent to the main window, oldest first.
  // Other messages are skipped, so the size of the result counts the refreshes that were
  // announced.
  std::vector<platform::Json> statuses() const {
    std::vector<platform::Json> out;
    for (const auto& message : harness_->window("main")->messages) {
      if (const auto* event = std::get_if<platform::PageEvent>(&message); event && event->event == "shell:status") {
        out.push_back(event->payload);
      }
    }
    return out;
  }

  // Declared first because both variables below build their paths from it while the fixture is
  // being constructed.
  test_support::TempFolder scratch_;
  ScopedEnv state_{"KRCHATROOM_HOME", (scratch_.path() / "state").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (scratch_.path() / "data").string()};
  std::shared_ptr<commands::AsyncRuntime> runtime_ =
      std::make_shared<commands::AsyncRuntime>(commands::AsyncRuntime::Threads{2, 1});
  std::unique_ptr<platform::headless::Harness> harness_;
};

TEST_F(TrayApp, BuiltFromTheIdentityAndRefreshedOnDemand) {
  // Bound once and read again after the refresh, so the later checks see the new menu through the
  // same reference.
  const auto& tray = harness_->tray();
  ASSERT_EQ(tray.menu.size(), 8u);
  EXPECT_EQ(tray.menu[0].label, "Not paired · Bridge off");
  EXPECT_EQ(colour_type(tray.icon_png), 4) << "the grey icon while the bridge is off";

  // The file lands in the folder that KRCHATROOM_HOME points to. Writing it alone changes nothing
  // in the tray; the refresh below picks it up.
  scratch_.write("state/identity.json", R"({"d":"http://127.0.0.1:9","k":"kr_key","x":["shell"]})");
  refresh(harness_->app());
  // Runs the queued work before the menu is read.
  harness_->run_until_idle();
  EXPECT_EQ(tray.menu[0].label, "Paired · Bridge off");
  EXPECT_TRUE(tray.menu[2].enabled);
  // Exactly one status is expected, which also shows that building the tray announced none.
  EXPECT_EQ(statuses(), (std::vector<platform::Json>{false}));
}

TEST_F(TrayApp, ItemsActOnTheWindowTheBridgeAndTheApp) {
  // The header is only a caption. Activating it first checks that it does not disturb the item
  // that follows.
  harness_->activate_tray_item("header");
  harness_->activate_tray_item("open");
  harness_->run_until_idle();
  EXPECT_TRUE(harness_->window("main")->visible);
  EXPECT_TRUE(harness_->window("main")->focused);

  harness_->activate_tray_item("reload");
  harness_->run_until_idle();
  EXPECT_EQ(harness_->window("main")->scripts.back(), "location.reload()");

  // No bridge is running at this point, and the stop item must still refresh the tray and announce
  // the state.
  harness_->activate_tray_item("stop");
  harness_->run_until_idle();
  ASSERT_FALSE(statuses().empty()) << "stop refreshes";
  EXPECT_EQ(statuses().back(), false);

  // Earlier log events are dropped so that the search below can only find what quitting wrote.
  test_support::LogCapture::instance().clear();
  harness_->activate_tray_item("quit");
  // Quitting is not finished when the activation returns, so the loop is driven until an exit code
  // appears, for at most five seconds.
  EXPECT_TRUE(harness_->run_until([&] { return harness_->exit_code().has_value(); }, 5s));
  EXPECT_EQ(harness_->exit_code(), 0);
  // A tray Quit says so in its own words, told apart from any other way out.
  const auto events = test_support::LogCapture::instance().events();
  const auto quit = std::ranges::find_if(events, [](const auto& e) { return e.message == "stopped agent bridge on quit"; });
  // Ends the test here when the event is absent, since the next lines dereference the iterator.
  ASSERT_NE(quit, events.end());
  EXPECT_EQ(quit->level, base::log::Level::Info);
  EXPECT_EQ(quit->field("action"), test_support::CapturedValue(std::string("agent_shell_stop_on_quit")));
}

}  // namespace
}  // namespace app::tray
