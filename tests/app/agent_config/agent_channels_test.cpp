// The messaging channel lookups and the agent settings update.
#include "app/agent_config/agent_channels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "app/log_capture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

constexpr const char* kSettings = "/ai/v1/agent/settings";

class AgentChannels : public ::testing::Test {
 protected:
  // The capture is one shared instance, so events from earlier tests must go first or logs_mention
  // could find them. The fixture member is built before SetUp runs, so what its construction
  // logged is dropped too.
  void SetUp() override { test_support::LogCapture::instance().clear(); }
  test_support::AgentConfigFixture fixture;
};

// The first three calls run on the installed routes, which report nothing connected. The scripted
// reply then shows that unknown keys such as `another` are passed on and that keys are sorted at
// both levels.
TEST_F(AgentChannels, EachLookupAnswersItsReplyInKeyOrder) {
  EXPECT_EQ(fixture.call("chat_telegram_bot"), R"(ok:{"bot":null})");
  EXPECT_EQ(fixture.call("chat_wechat_connection"), R"(ok:{"connection":null})");
  EXPECT_EQ(fixture.call("chat_feishu_app"), R"(ok:{"app":null})");

  // The page needs this value in the answer, but it must not turn up in a log event, which the
  // last check of the test looks for.
  const std::string bot_token = "123456:bot-token-secret";
  fixture.service().script(
      "GET", "/ai/v1/agent/telegram/bot",
      Script::always(json_reply(200, R"({"bot":{"status":"pending","verify_code":"V1","bot_token":")" + bot_token +
                                         R"(","bot_username":"kb"},"another":[1.5,true]})")));
  EXPECT_EQ(fixture.call("chat_telegram_bot"),
            R"(ok:{"another":[1.5,true],"bot":{"bot_token":")" + bot_token +
                R"(","bot_username":"kb","status":"pending","verify_code":"V1"}})");
  const auto sent = fixture.requests_to("/ai/v1/agent/telegram/bot");
  ASSERT_FALSE(sent.empty());
  // The target would include a query, so equality shows that none was added.
  EXPECT_EQ(sent.back().target, "/ai/v1/agent/telegram/bot");
  EXPECT_EQ(header_of(sent.back(), "Authorization"), "Bearer " + fixture.token());
  EXPECT_FALSE(test_support::logs_mention(bot_token));
}

// An empty 200 reply is an error for a lookup, unlike for the settings update further down. The
// third call shows that two failing routes leave the other lookup working.
TEST_F(AgentChannels, OneFailedLookupAnswersItsErrorAlone) {
  fixture.service().script("GET", "/ai/v1/agent/feishu/app", Script::always(json_reply(200, "")));
  fixture.service().script("GET", "/ai/v1/agent/wechat/connection", Script::always(json_reply(503, "later")));
  EXPECT_EQ(fixture.call("chat_feishu_app"), R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0; body="})");
  EXPECT_EQ(fixture.call("chat_wechat_connection"), R"(err:{"kind":"server","status":503,"detail":"later"})");
  EXPECT_EQ(fixture.call("chat_telegram_bot"), R"(ok:{"bot":null})");
}

// The `body` argument may be any JSON value, even null or a bare number, and is written out as it
// is, with object keys sorted. The service's reply data is dropped, so the page gets null whatever
// a readable reply holds.
TEST_F(AgentChannels, TheSettingsBodyIsSentAsGivenAndTheAnswerIsNull) {
  fixture.service().script("PUT", kSettings, Script::always(json_reply(200, R"({"ignored":"data"})")));
  const std::vector<std::pair<json, std::string>> bodies = {
      {{{"tg_push_muted", true}}, R"({"tg_push_muted":true})"},
      {nullptr, "null"},
      {42, "42"},
      {json::array({1, "a"}), R"([1,"a"])"},
      {{{"z", 1}, {"a", {{"app_secret", "feishu-app-secret"}}}}, R"({"a":{"app_secret":"feishu-app-secret"},"z":1})"},
  };
  for (const auto& [body, sent] : bodies) {
    EXPECT_EQ(fixture.call("chat_update_agent_settings", {{"body", body}}), "ok:null") << body;
    EXPECT_EQ(fixture.requests_to(kSettings).back().body, sent);
    EXPECT_EQ(fixture.requests_to(kSettings).back().target, kSettings);
  }
  EXPECT_FALSE(test_support::logs_mention("feishu-app-secret"));

  // A missing `body` is refused although an explicit null was accepted above. The count still
  // equals the number of cases, so the refused call sent nothing.
  EXPECT_TRUE(fixture.call("chat_update_agent_settings").starts_with("err:\"invalid args `body`"));
  EXPECT_EQ(fixture.requests_to(kSettings).size(), bodies.size());
}

// Dropping the reply does not mean ignoring it: an empty body passes, but a body that is there
// must be readable JSON.
TEST_F(AgentChannels, AnEmptySettingsReplyIsSuccessButAnUnreadableOneIsNot) {
  fixture.service().script("PUT", kSettings, Script::always(json_reply(204, "")));
  EXPECT_EQ(fixture.call("chat_update_agent_settings", {{"body", {{"wechat_push_muted", false}}}}), "ok:null");
  fixture.service().script("PUT", kSettings, Script::always(json_reply(200, "{oops")));
  EXPECT_TRUE(fixture.call("chat_update_agent_settings", {{"body", {{"wechat_push_muted", false}}}})
                  .starts_with(R"(err:{"kind":"parse")"));
}

TEST_F(AgentChannels, ARefreshRepeatsTheSettingsUpdateOnce) {
  fixture.service().script("PUT", kSettings, Script{{json_reply(401, ""), json_reply(200, "{}")}});
  // This must come before the call, since it scripts the refresh route and stores a session that
  // is due for renewal.
  const std::string fresh = fixture.prepare_refresh();
  EXPECT_EQ(fixture.call("chat_update_agent_settings", {{"body", {{"feishu_push_muted", true}}}}), "ok:null");
  const auto sent = fixture.requests_to(kSettings);
  // Stops the test here if there was no second attempt, because sent[1] would then read past the
  // end.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
}

}  // namespace
