#include "app/session/sign_in.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.h"
#include "app/log_capture.h"
#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "app/session/sso_state.h"
#include "devservice/test_jwt.h"

namespace {

using app::session::AppSession;
using platform::Json;

const std::int64_t kTokenExpiry = app::session::unix_now() + 3600;

class SignInTest : public ::testing::Test {
 protected:
  // A link for a nonce the page asked for, as the sign-in site sends it back.
  std::string link_for(const std::string& token) {
    const std::string url = (*fixture.app().state<app::SsoState>())->begin();
    return "kestrelon://login?jwt=" + token + "&state=" + url.substr(url.rfind("state=") + 6);
  }
  Json sign_in(const std::string& link) {
    app::session::handle_sso_deep_link(fixture.app(), link);
    EXPECT_TRUE(fixture.wait_for_events("sso:result"));
    const auto results = fixture.events("sso:result");
    return results.empty() ? Json() : results.back();
  }

  test_support::SessionFixture fixture{true};
};

TEST_F(SignInTest, AnAcceptedLinkSignsTheToolInStoresTheSessionAndBootstrapsIt) {
  fixture.install_tool();
  app::session::set_last_expiry_reason(fixture.app(), "refresh_failed");
  const std::string token = devservice::mint_access_token("u1", "ctr_1", kTokenExpiry);

  EXPECT_EQ(sign_in(link_for(token)), Json({{"ok", true}, {"error", nullptr}}));

  const auto runs = fixture.tool_runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"login", "--jwt", "-", "--enable-shell", "--enable-files"}));
  EXPECT_EQ(runs[0].stdin_text, token);

  const auto row = fixture.stored_session();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->access_token, token);
  EXPECT_EQ(row->expires_at, kTokenExpiry);
  EXPECT_EQ(row->container_id, "ctr_1");
  ASSERT_TRUE(row->refresh_token);  // from the bootstrap, with the device id it made
  EXPECT_TRUE(row->refresh_token->starts_with("rt_"));
  EXPECT_TRUE(row->device_id);
  EXPECT_FALSE(app::session::last_expiry_reason_set(fixture.app()));
  EXPECT_TRUE(fixture.harness().window("main")->visible);
}

TEST_F(SignInTest, FailuresAreReportedAsTheyAreAndLeaveTheStoredSessionAlone) {
  struct Case {
    const char* name;
    std::optional<int> tool_status;  // none: no tool installed
    std::string token;
    std::string error;
    bool tool_ran;
  };
  const Case cases[] = {
      {"no tool", std::nullopt, devservice::mint_access_token("u1", "c", kTokenExpiry), "cli_not_installed", false},
      {"token without containerId", 0, devservice::mint_jwt({{"sub", "u1"}, {"exp", kTokenExpiry}}),
       "invalid_token: no containerId claim", false},
      {"token without exp", 0, devservice::mint_jwt({{"sub", "u1"}, {"containerId", "c"}}),
       "invalid_token: no exp claim", false},
      {"tool refuses the login", 3, devservice::mint_access_token("u1", "c", kTokenExpiry), "cli exited with 3: bad token",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SessionFixture local{true};
    if (c.tool_status) local.install_tool(*c.tool_status, "bad token");
    const AppSession before{devservice::mint_access_token("u1", "c0", kTokenExpiry), kTokenExpiry, "c0", "rt0", "d0"};
    local.store_session(before);
    const std::string url = (*local.app().state<app::SsoState>())->begin();
    app::session::handle_sso_deep_link(local.app(), "kestrelon://login?jwt=" + c.token + "&state=" +
                                                        url.substr(url.rfind("state=") + 6));
    ASSERT_TRUE(local.wait_for_events("sso:result"));
    EXPECT_EQ(local.events("sso:result").back(), Json({{"ok", false}, {"error", c.error}}));
    EXPECT_EQ(!local.tool_runs().empty(), c.tool_ran);
    // Failing before the tool's login, or as the same user, leaves the row as it was.
    EXPECT_EQ(local.stored_session(), before);
    EXPECT_TRUE(local.requests_to("/account/v1/auth/cli-bundle").empty());
  }
}

// The steps of a first sign-in, each in its own words; the bridge's start after it says
// what it found, where the launch's start keeps its own lines.
TEST_F(SignInTest, AFirstSignInLogsEachStepAndTheAutostartWhatItFound) {
  fixture.install_tool();
  auto& capture = test_support::LogCapture::instance();
  capture.clear();
  EXPECT_EQ(sign_in(link_for(devservice::mint_access_token("u1", "ctr_1", kTokenExpiry)))["ok"], true);
  const auto messages_of = [&](std::string_view action) {
    std::vector<std::string> messages;
    for (const auto& event : capture.events()) {
      if (event.field("action") == test_support::CapturedValue(std::string(action))) messages.push_back(event.message);
    }
    return messages;
  };
  EXPECT_EQ(messages_of("sso_login"),
            (std::vector<std::string>{"different account detected; tearing down old session before pair",
                                      "pair_sso_jwt succeeded", "app session persisted", "expiry state cleared",
                                      "refresh token bootstrapped"}));
  // The tool's login paired it: the start's own line (no message, its outcome) follows.
  ASSERT_TRUE(fixture.eventually([&] { return messages_of("agent_shell_autostart").size() >= 2; }));
  EXPECT_EQ(messages_of("agent_shell_autostart"), (std::vector<std::string>{"checking identity", ""}));
  for (const auto& event : capture.events()) {
    if (event.message == "checking identity") EXPECT_EQ(event.field("state"), test_support::CapturedValue(std::string("Paired")));
    if (event.message.starts_with("different account")) EXPECT_EQ(event.field("old_user"), test_support::CapturedValue(std::string()));
  }
}

TEST_F(SignInTest, AnotherAccountReplacesTheStoredSession) {
  fixture.install_tool();
  fixture.store_session(AppSession{devservice::mint_access_token("old", "c0", kTokenExpiry), kTokenExpiry, "c0", "rt0", "d0"});
  const std::string token = devservice::mint_access_token("new", "c1", kTokenExpiry);
  EXPECT_EQ(sign_in(link_for(token))["ok"], true);
  const auto row = fixture.stored_session();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->access_token, token);
  EXPECT_NE(row->device_id, "d0");  // the old row went, and its device id with it
}

// Anyone can hand the desktop a login link. One that answers no pending sign-in (a forged
// one, or the user's own opened again) is logged and changes nothing: no answer to the
// page (which would show it signed out), no login, the pending nonce still there for the
// user's real link.
TEST_F(SignInTest, ALinkThatAnswersNoPendingSignInChangesNothing) {
  fixture.install_tool();
  const std::string token = devservice::mint_access_token("u1", "c", kTokenExpiry);
  const std::string link = link_for(token);
  EXPECT_EQ(sign_in(link)["ok"], true);
  const auto row = fixture.stored_session();
  const auto logins = [&] {
    return std::ranges::count_if(fixture.tool_runs(), [](const auto& run) { return run.args.at(0) == "login"; });
  };
  const auto ignored = [] {
    return std::ranges::count_if(test_support::LogCapture::instance().events(), [](const auto& event) {
      return event.field("outcome") == test_support::CapturedValue(std::string("not_ours"));
    });
  };
  test_support::LogCapture::instance().clear();

  app::session::handle_sso_deep_link(fixture.app(), link);  // used up by its sign-in
  const std::string genuine = link_for(devservice::mint_access_token("u1", "c", kTokenExpiry + 60));
  const std::string forged = "kestrelon://login?jwt=" + devservice::mint_access_token("intruder", "c9", kTokenExpiry) +
                             "&state=0f8fad5b-d9cb-469f-a165-70867728950e";
  app::session::handle_sso_deep_link(fixture.app(), forged);
  fixture.harness().run_until_idle();
  EXPECT_EQ(ignored(), 2);
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(fixture.stored_session(), row);
  EXPECT_TRUE(std::filesystem::exists(fixture.data_dir() / "sso_nonce"));

  app::session::handle_sso_deep_link(fixture.app(), genuine);
  ASSERT_TRUE(fixture.wait_for_events("sso:result", 2));
  const Json ok{{"ok", true}, {"error", nullptr}};
  EXPECT_EQ(fixture.events("sso:result"), (std::vector<Json>{ok, ok}));
  EXPECT_EQ(logins(), 2);
  EXPECT_TRUE(fixture.events("sso:expired").empty());
}

// The user's own link that came back too late is a sign-in that failed, and says so.
TEST_F(SignInTest, TheStalePendingNonceIsUsedUpAndAnsweredWithStateMismatch) {
  fixture.install_tool();
  const std::string nonce = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto written = app::session::unix_now() - app::session::kNonceMaxAgeSeconds - 5;
  std::filesystem::create_directories(fixture.data_dir());
  std::ofstream(fixture.data_dir() / "sso_nonce") << nonce << ":" << written;
  app::session::handle_sso_deep_link(
      fixture.app(), "kestrelon://login?jwt=" + devservice::mint_access_token("u1", "c", kTokenExpiry) + "&state=" + nonce);
  ASSERT_TRUE(fixture.wait_for_events("sso:result"));
  EXPECT_EQ(fixture.events("sso:result"), std::vector<Json>{Json({{"ok", false}, {"error", "state_mismatch"}})});
  EXPECT_FALSE(std::filesystem::exists(fixture.data_dir() / "sso_nonce"));
  EXPECT_TRUE(fixture.tool_runs().empty());
}

TEST_F(SignInTest, ALinkThatDoesNotParseIsIgnoredAndKeepsTheNonce) {
  fixture.install_tool();
  const std::string link = link_for(devservice::mint_access_token("u1", "c", kTokenExpiry));
  app::session::handle_sso_deep_link(fixture.app(), link + "&");
  fixture.harness().run_until_idle();
  EXPECT_TRUE(fixture.events("sso:result").empty());
  EXPECT_EQ(sign_in(link)["ok"], true);
}

}  // namespace
