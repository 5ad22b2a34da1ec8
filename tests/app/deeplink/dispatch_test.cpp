#include "app/deeplink/dispatch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.h"
#include "app/deeplink/boot_mark.h"
#include "app/deeplink/relaunch.h"
#include "app/log_capture.h"
#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "devservice/test_jwt.h"

namespace {

using app::deeplink::CreditResult;
using platform::Json;

TEST(CreditQuery, ReadsStatusAndSessionIdWithoutDecoding) {
  struct Case {
    const char* url;
    CreditResult expected;
  };
  // The query starts at the first "?", and a second one ends the value before it, so
  // "ok?session_id=cs_9" gives just "ok". A value keeps its later "=" and its "%20". An empty
  // session_id or checkout counts as none, and a later empty session_id does not displace cs_1.
  const Case cases[] = {
      {"kestrelon://credit-return?status=success&session_id=cs_1", {"success", "cs_1"}},
      {"kestrelon://credit-return?status=cancel", {"cancel", std::nullopt}},
      {"kestrelon://credit-return?session_id=&status", {"", std::nullopt}},
      {"kestrelon://credit-return?status=a=b", {"a=b", std::nullopt}},
      {"kestrelon://credit-return", {"", std::nullopt}},
      {"kestrelon://credit-return?session_id=cs_1&session_id=&status=x%20y", {"x%20y", "cs_1"}},
      {"kestrelon://credit-return?status=ok?session_id=cs_9", {"ok", std::nullopt}},
      {"kestrelon://credit-return?status=cancel&checkout=9f2c", {"cancel", std::nullopt, "9f2c"}},
      {"kestrelon://credit-return?checkout=&status=success&session_id=cs_2", {"success", "cs_2", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app::deeplink::read_credit_query(c.url), c.expected);
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  // The hook counts relaunches instead of making them. The window is hidden so that its being
  // visible later can be put down to a link.
  void SetUp() override {
    app::deeplink::listen_for_deep_links(fixture.app());
    fixture.app().manage<app::deeplink::RelaunchHook>(app::deeplink::RelaunchHook{[this] {
      ++relaunches;
      return std::expected<void, std::string>();
    }});
    (void)(*fixture.app().window("main"))->hide();
  }
  test_support::SessionFixture fixture{true};
  int relaunches = 0;
};

// A link is routed by its whole action: one that only begins with an action's name
// ("credit-returned", "restartnow") is no such link.
TEST_F(DispatchTest, LinksOfOneBatchAreHandledInOrderAndOthersIgnored) {
  // A pending sign-in whose answer came back too late: its link is handled, and fails.
  std::filesystem::create_directories(fixture.data_dir());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the links are opened.
  std::ofstream(fixture.data_dir() / "sso_nonce") << "stale:" << app::session::unix_now() - 3600;
  // At ten seconds the mark is old enough for a restart link to count, so no relaunch means that
  // "restartnow" was not matched, rather than skipped as too early.
  app::deeplink::mark_boot_complete(fixture.app(), app::deeplink::BootClock::now() - std::chrono::seconds(10));
  fixture.harness().open_urls({"kestrelon-dev://login?jwt=t&state=stale", "other://credit-return?status=x",
                               "kestrelon://credit-returned?status=success&session_id=cs_0",
                               "kestrelon://credit-returnX?status=success&session_id=cs_0",
                               "kestrelon://restartnow", "kestrelon://credit-return/?status=success&session_id=cs_1&checkout=t1",
                               "kestrelon://login?jwt=t&state=stale", "kestrelon://nothing"});
  ASSERT_TRUE(fixture.wait_for_events("credit:result"));
  ASSERT_TRUE(fixture.wait_for_events("sso:result"));
  // The whole list is compared: a look-alike or a link of another scheme, had it been handled,
  // would add a second event.
  EXPECT_EQ(fixture.events("credit:result"),
            std::vector<Json>{Json({{"status", "success"}, {"sessionId", "cs_1"}, {"checkout", "t1"}})});
  EXPECT_EQ(relaunches, 0);
  EXPECT_EQ(fixture.events("sso:result"), std::vector<Json>{Json({{"ok", false}, {"error", "state_mismatch"}})});
  EXPECT_TRUE(fixture.harness().window("main")->visible);  // the credit link brings it forward
}

// Any program may open a login link. One whose state is not the pending sign-in's leaves
// a signed-in window signed in, and leaves a pending sign-in to the user's own link.
TEST_F(DispatchTest, AForgedLoginLinkNeitherSignsOutNorSpendsThePendingSignIn) {
  fixture.install_tool();
  fixture.pair_tool();
  const auto expiry = app::session::unix_now() + 3600;
  const app::session::AppSession signed_in{devservice::mint_access_token("u1", "c1", expiry), expiry, "c1", "rt1", "d1"};
  fixture.store_session(signed_in);
  const std::string forged = "kestrelon://login?jwt=" + devservice::mint_access_token("intruder", "c9", expiry) +
                             "&state=0f8fad5b-d9cb-469f-a165-70867728950e";
  test_support::LogCapture::instance().clear();

  fixture.harness().open_urls({forged});
  // No event is expected from the forged link, so there is none to wait for; the app is run until
  // idle instead.
  fixture.harness().run_until_idle();
  EXPECT_EQ(fixture.stored_session(), signed_in);
  EXPECT_TRUE(fixture.tool_runs().empty());  // no login, no logout
  const auto events = test_support::LogCapture::instance().events();
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& event) { return event.message.starts_with("ignored SSO deep link"); }), 1);

  const std::string url = (*fixture.app().state<app::SsoState>())->begin();
  const std::string token = devservice::mint_access_token("u1", "c2", expiry + 60);
  // Takes everything after the last "state=", 6 characters long, which relies on the state ending
  // the URL.
  const std::string genuine = "kestrelon://login?jwt=" + token + "&state=" + url.substr(url.rfind("state=") + 6);
  // The forged link goes first: had it used up the pending sign-in, the genuine one behind it
  // would fail.
  fixture.harness().open_urls({forged, genuine});
  ASSERT_TRUE(fixture.wait_for_events("sso:result"));
  EXPECT_EQ(fixture.events("sso:result"), std::vector<Json>{Json({{"ok", true}, {"error", nullptr}})});
  EXPECT_EQ(fixture.stored_session()->access_token, token);
  EXPECT_TRUE(fixture.events("sso:expired").empty());
}

TEST_F(DispatchTest, ARestartLinkIsHonouredOnlyOnceStartUpHasSettled) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> mark_age;  // none: not set yet
    bool restarts;
  };
  const Case cases[] = {
      {"the launching link", std::nullopt, false},
      {"0.5 s after the mark", std::chrono::milliseconds(500), false},
      {"2 s after the mark", std::chrono::milliseconds(2000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, so that one case's boot mark and hook do not carry over to the
    // next.
    test_support::SessionFixture local;
    int local_relaunches = 0;
    local.app().manage<app::deeplink::RelaunchHook>(app::deeplink::RelaunchHook{[&] {
      ++local_relaunches;
      return std::expected<void, std::string>();
    }});
    if (c.mark_age) app::deeplink::mark_boot_complete(local.app(), app::deeplink::BootClock::now() - *c.mark_age);
    test_support::LogCapture::instance().clear();
    app::deeplink::dispatch(local.app(), "kestrelon://restart");
    local.harness().run_until_idle();
    EXPECT_EQ(local_relaunches, c.restarts ? 1 : 0);
    // A restart both calls the hook and ends the app with an exit code; a skipped one does neither
    // and logs the message below, which is matched word for word.
    EXPECT_EQ(local.harness().exit_code().has_value(), c.restarts);
    bool skipped = false;
    for (const auto& event : test_support::LogCapture::instance().events()) {
      skipped |= event.message == "<scheme>://restart on cold start — skipping restart";
    }
    EXPECT_EQ(skipped, !c.restarts);
  }
}

}  // namespace
