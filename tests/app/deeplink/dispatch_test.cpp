#include "app/deeplink/dispatch.h"

#include <gtest/gtest.h>

#include "app/deeplink/boot_mark.h"
#include "app/deeplink/relaunch.h"
#include "app/log_capture.h"
#include "app/session/session_fixture.h"

namespace {

using app::deeplink::CreditResult;
using platform::Json;

TEST(CreditQuery, ReadsStatusAndSessionIdWithoutDecoding) {
  struct Case {
    const char* url;
    CreditResult expected;
  };
  const Case cases[] = {
      {"kestrelon://credit-return?status=success&session_id=cs_1", {"success", "cs_1"}},
      {"kestrelon://credit-return?status=cancel", {"cancel", std::nullopt}},
      {"kestrelon://credit-return?session_id=&status", {"", std::nullopt}},
      {"kestrelon://credit-return?status=a=b", {"a=b", std::nullopt}},
      {"kestrelon://credit-return", {"", std::nullopt}},
      {"kestrelon://credit-return?session_id=cs_1&session_id=&status=x%20y", {"x%20y", "cs_1"}},
      {"kestrelon://credit-return?status=ok?session_id=cs_9", {"ok", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app::deeplink::read_credit_query(c.url), c.expected);
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::deeplink::listen_for_deep_links(fixture.app());
    fixture.app().manage<app::deeplink::RelaunchHook>(app::deeplink::RelaunchHook{[this] {
      ++relaunches;
      return std::expected<void, std::string>();
    }});
    (void)(*fixture.app().window("main"))->hide();
  }
  test_support::SessionFixture fixture;
  int relaunches = 0;
};

TEST_F(DispatchTest, LinksOfOneBatchAreHandledInOrderAndOthersIgnored) {
  fixture.harness().open_urls({"kestrelon-dev://login?jwt=t&state=s", "other://credit-return?status=x",
                               "kestrelon://credit-returned?status=success&session_id=cs_1",
                               "kestrelon://login?jwt=t&state=unknown", "kestrelon://nothing"});
  ASSERT_TRUE(fixture.wait_for_events("credit:result"));
  ASSERT_TRUE(fixture.wait_for_events("sso:result"));
  EXPECT_EQ(fixture.events("credit:result"), std::vector<Json>{Json({{"status", "success"}, {"sessionId", "cs_1"}})});
  EXPECT_EQ(fixture.events("sso:result"), std::vector<Json>{Json({{"ok", false}, {"error", "state_mismatch"}})});
  EXPECT_TRUE(fixture.harness().window("main")->visible);  // the credit link brings it forward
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
    EXPECT_EQ(local.harness().exit_code().has_value(), c.restarts);
    bool skipped = false;
    for (const auto& event : test_support::LogCapture::instance().events()) {
      skipped |= event.message == "<scheme>://restart on cold start — skipping restart";
    }
    EXPECT_EQ(skipped, !c.restarts);
  }
}

}  // namespace
