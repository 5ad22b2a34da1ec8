// The model picker's commands against the stand-in's working catalogue and scripted
// replies: what is sent, what the page gets, and what is logged.
#include "app/workspace/models.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "app/log_capture.h"
#include "devservice/workspace_routes.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;
using test_support::LogCapture;

// Selects the events logged under this name, so that logging by other parts of the program does
// not change the counts.
constexpr std::string_view kLog = "kestrelon_app_lib::workspace::models";

// Calls the three model commands and checks the page's answer, the requests that arrived and the
// events logged. Tests use either the working catalogue, which remembers a chosen model, or a
// scripted reply that takes over one route.
class ModelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    devservice::install_workspace_routes(fixture.service());
    // The capture is one instance shared by the tests in this process, so events left by an
    // earlier test would be counted in this one.
    LogCapture::instance().clear();
  }
  // Needed to rebuild the full request address that some decoding errors quote.
  std::string origin() { return fixture.service().origin(); }
  test_support::AgentConfigFixture fixture;
};

TEST_F(ModelCommands, PickAModelAndSeeItInTheCatalogue) {
  // A space and a slash show the two ways the id travels: encoded as a%20b%2Fc in a query, but
  // unchanged in a JSON body.
  const std::string thread = "a b/c";
  const json before = fixture.answer("chat_models_list", {{"threadId", thread}});
  ASSERT_EQ(before["models"].size(), 3u) << before;
  EXPECT_EQ(before["defaultModel"], "smart-router");
  EXPECT_EQ(before["isOverride"], false);
  EXPECT_EQ(before["current"]["modelId"], "smart-router");
  EXPECT_EQ(before["tiers"].begin().key(), "budget");  // members in ascending key order

  // The short name "large" is resolved by the service, whose reply comes back with its own
  // snake_case members. The two read commands answer in camelCase instead.
  EXPECT_EQ(fixture.call("chat_model_set", {{"threadId", thread}, {"model", "large"}}),
            R"(ok:{"model_id":"dev-large","ok":true,"thread_id":"a b/c"})");
  // The choice is now an override for this thread, while the default model stays what it was.
  const json after = fixture.answer("chat_model_get", {{"threadId", thread}});
  EXPECT_EQ(after["modelId"], "dev-large");
  EXPECT_EQ(after["isOverride"], true);
  EXPECT_EQ(after["defaultModel"], "smart-router");
  EXPECT_EQ(fixture.answer("chat_models_list", {{"threadId", thread}})["current"]["modelId"], "dev-large");

  const auto lists = fixture.requests_to("/preview/chat/models");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].target, "/preview/chat/models?thread_id=a%20b%2Fc");
  EXPECT_EQ(header_of(lists[0], "fly-force-instance-id"), "ctr_1");
  EXPECT_EQ(header_of(lists[0], "Accept"), "application/json");
  // Setting and reading use the same path with different methods, so both land in this list in the
  // order sent: the POST first, then the GET.
  const auto model_requests = fixture.requests_to("/preview/chat/model");
  ASSERT_EQ(model_requests.size(), 2u);
  EXPECT_EQ(model_requests[0].body, R"({"thread_id":"a b/c","model":"large"})");
  EXPECT_EQ(model_requests[1].target, "/preview/chat/model?thread_id=a%20b%2Fc");

  // The service's JSON error is passed on as text inside `detail`, which is why its quotes are
  // escaped.
  EXPECT_EQ(fixture.call("chat_model_set", {{"threadId", ""}, {"model", "nope"}}),
            R"(err:{"kind":"server","status":400,"detail":"{\"error\":\"unknown model\"}"})");
  EXPECT_TRUE(fixture.call("chat_model_get", {{"threadId", ""}}).starts_with("ok:"));
  // An empty thread id is not refused locally. It is sent as a parameter with no value.
  EXPECT_EQ(fixture.service().requests().back().target, "/preview/chat/model?thread_id=");
}

TEST_F(ModelCommands, EachReadLogsOneEventForItsOutcome) {
  ASSERT_TRUE(fixture.call("chat_models_list", {{"threadId", "t"}}).starts_with("ok:"));
  fixture.service().script("GET", "/preview/chat/model", Script::always(json_reply(502, "bad gateway")));
  ASSERT_TRUE(fixture.call("chat_model_get", {{"threadId", "t"}}).starts_with("err:"));
  // Succeeds without adding an event, so three calls leave only the two events of the reads.
  ASSERT_TRUE(fixture.call("chat_model_set", {{"threadId", "t"}, {"model", "auto"}}).starts_with("ok:"));

  const auto events = LogCapture::instance().events(kLog);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "model catalog fetched");
  EXPECT_EQ(events[0].keys(), (std::vector<std::string>{"action", "outcome", "total", "featured", "more",
                                                         "default_model", "is_override"}));
  EXPECT_EQ(std::get<std::int64_t>(*events[0].field("total")), 3);
  EXPECT_EQ(std::get<std::int64_t>(*events[0].field("featured")), 2);
  // The logged value includes the quotation marks, so it is compared with them.
  EXPECT_EQ(std::get<std::string>(*events[0].field("default_model")), R"("smart-router")");
  EXPECT_EQ(events[1].level, base::log::Level::Warn);
  EXPECT_EQ(events[1].message, "current model fetch failed");
  EXPECT_EQ(std::get<std::string>(*events[1].field("error")), "server 502: bad gateway");
}

TEST_F(ModelCommands, RepliesThatFailEveryCommand) {
  const std::string long_body(600, 'e');
  struct Case {
    devservice::Reply reply;
    std::string answer;  // with URL standing for the request's address
  };
  // Error bodies are cut to 512 characters, here from 600. If the connection drops after the
  // status, the 404 is still reported, with an empty detail. A success status does not help a body
  // that cannot be decoded: an empty one and one that repeats a member are both parse errors.
  const std::vector<Case> cases = {
      {json_reply(503, long_body), R"(err:{"kind":"server","status":503,"detail":")" + long_body.substr(0, 512) + R"("})"},
      {json_reply(403, "forbidden"), R"(err:{"kind":"server","status":403,"detail":"forbidden"})"},
      {{.status = 404, .body = "gone", .drop_after_status = true}, R"(err:{"kind":"server","status":404,"detail":""})"},
      {json_reply(200, ""), R"x(err:{"kind":"parse","detail":"error decoding response body for url (URL)"})x"},
      {json_reply(200, R"({"is_override":true,"is_override":true})"),
       R"x(err:{"kind":"parse","detail":"error decoding response body for url (URL)"})x"},
  };
  struct Command {
    std::string name, method, path;
    json args;
  };
  const std::vector<Command> commands = {
      {"chat_models_list", "GET", "/chat/models", {{"threadId", "t"}}},
      {"chat_model_get", "GET", "/chat/model", {{"threadId", "t"}}},
      {"chat_model_set", "POST", "/chat/model", {{"threadId", "t"}, {"model", "m"}}},
  };
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      // Setting a model passes on whatever JSON arrives, so the repeated member is no failure
      // there and the case is skipped. That leaves fourteen of the fifteen combinations.
      if (command.method == "POST" && c.reply.body.starts_with("{\"is_override")) continue;  // any JSON will do
      fixture.service().script(command.method, "/preview" + command.path, Script::always(c.reply));
      std::string want = c.answer;
      // The GET commands carry the thread id in the address, while the POST has it in the body, so
      // its address has no query.
      const std::string url = origin() + "/preview" + command.path + (command.method == "GET" ? "?thread_id=t" : "");
      if (auto at = want.find("URL"); at != std::string::npos) want.replace(at, 3, url);
      EXPECT_EQ(fixture.call(command.name, command.args), want) << command.name;
    }
  }
  // Even a bare null counts as JSON and reaches the page as it is.
  fixture.service().script("POST", "/preview/chat/model", Script::always(json_reply(200, "null")));
  EXPECT_EQ(fixture.call("chat_model_set", {{"threadId", "t"}, {"model", "m"}}), "ok:null");
}

TEST_F(ModelCommands, ARefusedTokenIsRefreshedOnceAndTheRetryAnswers) {
  // Refuses the first request and accepts the second. The accepted reply holds only default_model,
  // so the other members may be absent without failing the read.
  fixture.service().script("GET", "/preview/chat/models",
                           Script{{json_reply(401, "{}"), json_reply(200, R"({"default_model":"x"})")}});
  const std::string fresh = fixture.prepare_refresh();
  const json answer = fixture.answer("chat_models_list", {{"threadId", "t"}});
  EXPECT_EQ(answer["defaultModel"], "x") << answer;
  const auto sent = fixture.requests_to("/preview/chat/models");
  ASSERT_EQ(sent.size(), 2u);
  // The retry has to carry the token from the refresh, as repeating the refused one would be
  // pointless.
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
  const auto events = LogCapture::instance().events(kLog);
  // The refused first attempt is not logged. The single event describes the outcome of the call as
  // a whole.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "model catalog fetched");
}

TEST_F(ModelCommands, NothingIsSentWithoutASessionOrAContainer) {
  // Signed in, but with an empty container id: each command answers 503 by itself, as the empty
  // request lists below confirm.
  fixture.store_container("");
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"chat_models_list", {{"threadId", "t"}}},
           {"chat_model_get", {{"threadId", "t"}}},
           {"chat_model_set", {{"threadId", "t"}, {"model", "m"}}}}) {
    EXPECT_EQ(fixture.call(name, args), R"(err:{"kind":"server","status":503,"detail":"container not ready"})");
  }
  fixture.sign_out();
  EXPECT_EQ(fixture.call("chat_models_list", {{"threadId", "t"}}), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(fixture.call("chat_model_get", {{"threadId", "t"}}), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(fixture.call("chat_model_set", {{"threadId", "t"}, {"model", "m"}}), R"(err:{"kind":"auth_required"})");
  // Being signed out is not announced as an expired session; the command's own answer is the only
  // signal.
  EXPECT_TRUE(fixture.session().events("sso:expired").empty());
  EXPECT_TRUE(fixture.requests_to("/preview/chat/models").empty());
  EXPECT_TRUE(fixture.requests_to("/preview/chat/model").empty());
  EXPECT_TRUE(LogCapture::instance().events(kLog).empty());
  // Still signed out, yet the missing `model` is what gets reported, so arguments are checked
  // before the session. This error is a plain string, not an object with a `kind`.
  EXPECT_TRUE(fixture.call("chat_model_set", {{"threadId", "t"}}).starts_with("err:\"invalid args `model`"));
}

}  // namespace
