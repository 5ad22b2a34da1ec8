// The advisor, executor and hooks configuration held in the user's container.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/advisor_config.h"
#include "app/agent_config/agent_config_fixture.h"
#include "app/agent_config/executor_config.h"
#include "app/agent_config/hooks_config.h"
#include "app/commands/answer.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;
using test_support::read_as_page;

struct ConfigCase {
  std::string body, answer;  // answer: the page's JSON after "ok:", or the start of "err:…"
};

// Each body goes through the record's reader and back to page JSON. Only the start must match, so
// a case may stop before fields it does not care about, and a bare `err:` asks only that reading
// fails.
template <class Record>
void expect_reads(const std::vector<ConfigCase>& cases) {
  for (const auto& c : cases) EXPECT_TRUE(read_as_page<Record>(c.body).starts_with(c.answer)) << c.body << " → " << read_as_page<Record>(c.body);
}

// Missing fields take their defaults, unknown ones are dropped, and names must match exactly,
// including case. Only `model` may be null, and it keeps null and an empty text apart. Integers
// may be negative, but 2.0 is refused although its value is whole. The answer follows the record's
// field order, not the order in the body.
TEST(ContainerConfigReading, Advisor) {
  expect_reads<app::agent_config::AdvisorConfig>({
      {"{}", R"(ok:{"enabled":false,"takeoverEnabled":false,"model":null,"maxTakeoverTurns":0,"takeoverTierGate":false})"},
      {R"({"takeoverTierGate":true,"model":"m","maxTakeoverTurns":-3,"enabled":true,"extra":{"a":[]}})",
       R"(ok:{"enabled":true,"takeoverEnabled":false,"model":"m","maxTakeoverTurns":-3,"takeoverTierGate":true})"},
      {R"({"model":null})", R"(ok:{"enabled":false,"takeoverEnabled":false,"model":null,)"},
      {R"({"model":""})", R"(ok:{"enabled":false,"takeoverEnabled":false,"model":"",)"},
      {R"({"take_over_enabled":true,"Enabled":true})", R"(ok:{"enabled":false,"takeoverEnabled":false,)"},
      {R"({"maxTakeoverTurns":2.0})", "err:invalid type: floating point"},
      {R"({"enabled":true,"enabled":true})", "err:duplicate field `enabled`"},
      {R"({"enabled":null})", "err:invalid type: null"},
      {R"({"enabled":"true"})", "err:invalid type: string"},
      {R"("config")", "err:"},
      {"null", "err:"},
      {"", "err:"},
  });
}

// A whole number is accepted for `maxCostUsd` and written back as 3.0, but the integer fields
// refuse 2.5 and even 1e2, which equals 100. A missing list reads as empty while a null list is an
// error, and list items keep their order.
TEST(ContainerConfigReading, Executor) {
  expect_reads<app::agent_config::ExecutorConfig>({
      {"{}", R"(ok:{"enabled":false,"models":[],"defaultModelsPremium":[],"defaultModelsStandard":[],"maxTurns":0,"maxCostUsd":0.0,"perTurnMaxDelegations":0})"},
      {R"({"perTurnMaxDelegations":2,"maxCostUsd":3,"models":["b","a"],"enabled":true,"more":1})",
       R"(ok:{"enabled":true,"models":["b","a"],"defaultModelsPremium":[],"defaultModelsStandard":[],"maxTurns":0,"maxCostUsd":3.0,"perTurnMaxDelegations":2})"},
      {R"({"maxCostUsd":1.25})", R"(ok:{"enabled":false,"models":[],"defaultModelsPremium":[],"defaultModelsStandard":[],"maxTurns":0,"maxCostUsd":1.25,)"},
      {R"({"maxTurns":2.5})", "err:invalid type: floating point"},
      {R"({"maxTurns":1e2})", "err:"},
      {R"({"models":null})", "err:invalid type: null"},
      {R"({"models":[1]})", "err:invalid type: integer"},
      {R"({"enabled":"true"})", "err:invalid type: string"},
      {R"({"maxCostUsd":null})", "err:invalid type: null"},
      {R"({"models":[],"models":[]})", "err:duplicate field `models`"},
      {"[]", "err:"},
  });
}

// Only the switch is kept, so a reply full of rules still reads as disabled when `enabled` is
// missing. A repeated field is refused rather than letting the last value win.
TEST(ContainerConfigReading, Hooks) {
  expect_reads<app::agent_config::HooksConfig>({
      {"{}", R"(ok:{"enabled":false})"},
      {R"({"other":true,"rules":[{"x":1}]})", R"(ok:{"enabled":false})"},
      {R"({"enabled":true})", R"(ok:{"enabled":true})"},
      {R"({"enabled":null})", "err:invalid type: null"},
      {R"({"enabled":"true"})", "err:invalid type: string"},
      {R"({"enabled":true,"enabled":false})", "err:duplicate field `enabled`"},
      {"true", "err:"},
  });
}

// The three families run the same road; each case is checked for each of them.
struct Family {
  // The get and set commands of a family share one path and differ in the HTTP method, so
  // requests_to(path) returns both kinds in the order they were sent.
  std::string get, set, path;
};
const std::vector<Family> kFamilies = {
    {"chat_advisor_get_config", "chat_advisor_set_config", "/preview/api/advisor/config"},
    {"chat_executor_get_config", "chat_executor_set_config", "/preview/api/executor/config"},
    {"chat_hooks_get_config", "chat_hooks_set_config", "/preview/api/hooks/config"},
};

class ContainerConfigs : public ::testing::Test {
 protected:
  test_support::AgentConfigFixture fixture;
};

// For each family the page reads, switches on and reads again. That leaves exactly three requests
// on the family's own path: index 0 is the first read, 1 the PUT and 2 the last read.
TEST_F(ContainerConfigs, ASwitchIsSentAloneAndTheContainersRecordAnswered) {
  for (const auto& family : kFamilies) {
    const json before = fixture.answer(family.get);
    // The fallback is the opposite of the expected value, here and after the switch, so an answer
    // without `enabled` fails instead of passing by default.
    ASSERT_EQ(before.value("enabled", true), false) << family.get << before;
    const json after = fixture.answer(family.set, {{"enabled", true}});
    EXPECT_EQ(after.value("enabled", false), true) << family.set << after;
    EXPECT_EQ(fixture.answer(family.get), after);
    const auto sent = fixture.requests_to(family.path);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].target, family.path);
    // Only the switch is sent, not the record read before, so the other settings are not written
    // back from the page's copy.
    EXPECT_EQ(sent[1].body, R"({"enabled":true})");
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_EQ(header_of(sent[0], "fly-force-instance-id"), "ctr_1");
    EXPECT_EQ(header_of(sent[0], "Accept"), "application/json");
  }
  // The answer is whatever the container reports, even when the switch did not move.
  fixture.service().script("PUT", "/preview/api/executor/config", Script::always(json_reply(200, R"({"enabled":true})")));
  // The page asks for false and the container reports true, so true is the answer, while the
  // request still carries the false that was asked for.
  EXPECT_EQ(fixture.answer("chat_executor_set_config", {{"enabled", false}}).value("enabled", false), true);
  EXPECT_EQ(fixture.requests_to("/preview/api/executor/config").back().body, R"({"enabled":false})");
}

// These commands answer a record, so a reply that cannot be read as one is an error even with a
// success status. Error details quote at most the first 512 bytes of a failed reply, and parse
// errors quote none of it.
TEST_F(ContainerConfigs, FailedRepliesAnswerTheErrorRecord) {
  const std::string long_body(2000, 'b');
  for (const auto& family : kFamilies) {
    fixture.service().script("GET", family.path, Script::always(json_reply(500, long_body)));
    // Of the 2000 characters only 512 remain, and the exact comparison shows that no mark is added
    // at the cut.
    EXPECT_EQ(fixture.call(family.get),
              R"(err:{"kind":"server","status":500,"detail":")" + long_body.substr(0, 512) + R"("})");
    // The change was taken, but the page reads the answer: an empty body is not a record.
    fixture.service().script("PUT", family.path, Script::always(json_reply(204, "")));
    EXPECT_EQ(fixture.call(family.set, {{"enabled", true}}),
              R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0"})");
    fixture.service().script("GET", family.path, Script::always(json_reply(200, R"({"enabled":"yes-quoted"})")));
    const std::string refused = fixture.call(family.get);
    EXPECT_TRUE(refused.starts_with(R"(err:{"kind":"parse")")) << refused;
    // Other commands append `body=` to a parse error; here the reply may hold something private,
    // so the detail must stop before it.
    EXPECT_EQ(refused.find("body="), std::string::npos) << refused;
    // A key where the switch belongs is named by its field, never quoted.
    fixture.service().script("GET", family.path, Script::always(json_reply(200, R"({"enabled":"sk-live-51Hx"})")));
    // The column is where the wrong value ends: `{"enabled":` takes 11 columns and the quoted
    // 12-character text 14 more, which makes 25.
    EXPECT_EQ(fixture.call(family.get),
              R"(err:{"kind":"parse","detail":"invalid type: string, expected a boolean at line 1 column 25"})");
  }
}

// The service refuses both attempts, so the command must give up after one refresh and one repeat
// instead of looping. The repeat has the same body but the new token.
TEST_F(ContainerConfigs, ASecond401AfterOneRefreshIsTheAnswer) {
  for (const auto& family : kFamilies) {
    fixture.service().script("PUT", family.path, Script::always(json_reply(401, "")));
    // Needed in each pass, because it puts the first token back into the session with an expiry
    // that is due.
    const std::string fresh = fixture.prepare_refresh();
    // The refresh route is shared by the families, so its requests add up over the loop and only
    // the difference counts.
    const std::size_t refreshes = fixture.requests_to("/account/v1/auth/cli-refresh").size();
    EXPECT_EQ(fixture.call(family.set, {{"enabled", false}}), R"(err:{"kind":"auth_required"})");
    EXPECT_EQ(fixture.requests_to("/account/v1/auth/cli-refresh").size(), refreshes + 1);
    const auto sent = fixture.requests_to(family.path);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
    // The new token was minted for ctr_2, but the repeat still goes to the container id from the
    // stored session.
    EXPECT_EQ(header_of(sent[1], "fly-force-instance-id"), "ctr_1");
  }
}

// Three reasons to refuse are tried in turn on one fixture: bad arguments, a session without a
// container id, and no session. The order matters because store_container writes a full session
// and would undo the sign-out.
TEST_F(ContainerConfigs, RefusedBeforeAnyRequest) {
  for (const auto& family : kFamilies) {
    for (const json& args : {json::object(), json{{"enabled", "true"}}, json{{"enabled", nullptr}}}) {
      EXPECT_TRUE(fixture.call(family.set, args).starts_with("err:\"invalid args `enabled` for command `" + family.set))
          << args;
    }
  }
  fixture.store_container("");
  for (const auto& family : kFamilies) {
    EXPECT_EQ(fixture.call(family.get), R"(err:{"kind":"server","status":503,"detail":"container not ready"})");
    EXPECT_EQ(fixture.call(family.set, {{"enabled", true}}),
              R"(err:{"kind":"server","status":503,"detail":"container not ready"})");
  }
  fixture.sign_out();
  for (const auto& family : kFamilies) {
    EXPECT_EQ(fixture.call(family.get), R"(err:{"kind":"auth_required"})");
    // Checked only in the last phase, yet it covers all three, since the recorded requests of the
    // earlier phases would still be there.
    EXPECT_TRUE(fixture.requests_to(family.path).empty());
  }
  // Being signed out is answered to the caller only; no expiry event is raised for it.
  EXPECT_TRUE(fixture.session().events("sso:expired").empty());
}

}  // namespace
