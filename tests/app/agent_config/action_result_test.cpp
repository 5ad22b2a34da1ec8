// Reporting an action request's outcome: the body the service gets and the answer.
#include "app/agent_config/action_result.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

constexpr const char* kPath = "/ai/api/cloud/containers/wallet/action-result";

// GoogleTest builds a new object of this class for each test, so the request counts below start
// from none.
class ActionResult : public ::testing::Test {
 protected:
  test_support::AgentConfigFixture fixture;
};

// No reply is scripted here, so the routes the fixture installed answer. The camelCase arguments
// become snake_case keys in a fixed order. A null `error` is left out just like a missing one, but
// an empty text is still sent, and the ids and the status go through whatever they hold.
TEST_F(ActionResult, TheBodyCarriesTheArgumentsAsGiven) {
  struct Case {
    json args;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{{"actionId", "a1"}, {"threadId", "t1"}, {"status", "completed"}},
       R"({"action_id":"a1","thread_id":"t1","status":"completed"})"},
      {{{"actionId", "a1"}, {"threadId", "t1"}, {"status", "rejected"}, {"error", nullptr}},
       R"({"action_id":"a1","thread_id":"t1","status":"rejected"})"},
      {{{"actionId", "a1"}, {"threadId", "t1"}, {"status", "completed"}, {"error", ""}},
       R"({"action_id":"a1","thread_id":"t1","status":"completed","error":""})"},
      {{{"actionId", ""}, {"threadId", ""}, {"status", "whatever"}, {"error", "x \"y\""}},
       R"({"action_id":"","thread_id":"","status":"whatever","error":"x \"y\""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixture.call("chat_action_result", c.args), R"(ok:{"recorded":true})") << c.args;
    // Requests pile up over the loop, so the last one belongs to this case.
    const auto sent = fixture.requests_to(kPath).back();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(header_of(sent, "Content-Type"), "application/json");
    // header_of gives an empty text for an absent header, so this holds when the request names no
    // container.
    EXPECT_EQ(header_of(sent, "fly-force-instance-id"), "");
  }
}

TEST_F(ActionResult, AnswersTheServiceReplyAsAGenericValue) {
  const json args = {{"actionId", "a1"}, {"threadId", "t1"}, {"status", "completed"}};
  struct Case {
    devservice::Reply reply;
    std::string answer;
  };
  // Object keys come back sorted while arrays keep their order, and 2^64-1 must survive as an
  // integer. In the trailing byte case `{"note":1}` fills columns 1 to 10, so the bad byte is
  // reported at column 11. The literal is split after \xff because the hex escape would otherwise
  // swallow the `b`.
  const std::vector<Case> cases = {
      {json_reply(200, R"({"z":1,"a":{"y":null,"b":[3,2]},"big":18446744073709551615})"),
       R"(ok:{"a":{"b":[3,2],"y":null},"big":18446744073709551615,"z":1})"},
      {json_reply(200, "\"done\""), R"(ok:"done")"},
      // The page drops the reply: an empty body means the service took the result.
      {json_reply(204, ""), "ok:null"},
      {json_reply(200, "not json"), R"(err:{"kind":"parse")"},
      // A bad byte in a text costs it one replacement mark; outside a text it is no JSON.
      {json_reply(200, "{\"note\":\"a\xff" "b\"}"), "ok:{\"note\":\"a\xef\xbf\xbd" "b\"}"},
      {json_reply(200, "{\"note\":1}\xff"), R"(err:{"kind":"parse","detail":"trailing characters at line 1 column 11; body=)"},
      {json_reply(502, "bad gateway"), R"(err:{"kind":"server","status":502,"detail":"bad gateway"})"},
  };
  for (const auto& c : cases) {
    fixture.service().script("PUT", kPath, Script::always(c.reply));
    // Only the start is compared, because the parse errors go on with text that these cases leave
    // open.
    EXPECT_TRUE(fixture.call("chat_action_result", args).starts_with(c.answer)) << c.reply.body;
  }
}

TEST_F(ActionResult, ARefreshSendsOneMoreIdenticalRequest) {
  // The first attempt meets the 401 and the repeated one the 200, so the answer shows which reply
  // reached the page.
  fixture.service().script("PUT", kPath, Script{{json_reply(401, ""), json_reply(200, R"({"second":true})")}});
  const std::string fresh = fixture.prepare_refresh();
  EXPECT_EQ(fixture.call("chat_action_result", {{"actionId", "a"}, {"threadId", "t"}, {"status", "completed"}}),
            R"(ok:{"second":true})");
  const auto sent = fixture.requests_to(kPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
}

// The error is a JSON string, not an object, hence the quote right after `err:`. The last case
// shows that the service's own spelling `action_id` does not stand in for `actionId`.
TEST_F(ActionResult, RefusedArgumentsSendNothing) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"threadId", "t"}, {"status", "s"}}, "`actionId`"},
      {{{"actionId", "a"}, {"status", "s"}}, "`threadId`"},
      {{{"actionId", "a"}, {"threadId", "t"}, {"status", nullptr}}, "`status`"},
      {{{"actionId", "a"}, {"threadId", "t"}, {"status", "s"}, {"error", 1}}, "`error`"},
      {{{"action_id", "a"}, {"threadId", "t"}, {"status", "s"}}, "`actionId`"},
  };
  for (const auto& [args, key] : cases) {
    EXPECT_TRUE(fixture.call("chat_action_result", args).starts_with("err:\"invalid args " + key)) << args;
  }
  EXPECT_TRUE(fixture.requests_to(kPath).empty());
}

}  // namespace
