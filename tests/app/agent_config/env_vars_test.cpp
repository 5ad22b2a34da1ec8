// The agent's environment variables: what the page is answered, what the container is
// sent, and that no value reaches a log.
#include "app/agent_config/env_vars.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "app/commands/answer.h"
#include "app/log_capture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;
using test_support::read_as_page;

constexpr const char* kEnvPath = "/preview/api/env";

// Checks the two reply records without a service. Missing fields get defaults, even inside a list
// entry: an entry without `key` reads as an empty name that is not set. Only `masked_value` may be
// null; a null elsewhere is an error, not a default.
TEST(EnvVarReading, RepliesAsThePageReadsThem) {
  struct Case {
    std::string body, answer;
  };
  // In the refused `set` case the text before the null takes 30 columns and the null itself 31 to
  // 34, so the error names column 34, the end of the value.
  const std::vector<Case> reads = {
      {"{}", R"(ok:{"env_vars":[]})"},
      {R"({"env_vars":[{"key":"A","set":true,"masked_value":"****yz"},{"key":"B"},{"set":false,"masked_value":null}],"x":1})",
       R"(ok:{"env_vars":[{"key":"A","set":true,"masked_value":"****yz"},{"key":"B","set":false,"masked_value":null},{"key":"","set":false,"masked_value":null}]})"},
      {R"({"env_vars":[{"key":"A","set":null}]})", "err:invalid type: null, expected a boolean at line 1 column 34"},
      {R"({"env_vars":null})", "err:"},
      {R"({"env_vars":[{"key":5}]})", "err:"},
      {R"({"env_vars":[],"env_vars":[]})", "err:duplicate field `env_vars`"},
      {"", "err:"},
  };
  for (const auto& c : reads) {
    EXPECT_TRUE(read_as_page<app::agent_config::GetEnvResponse>(c.body).starts_with(c.answer)) << c.body;
  }
  // The answer puts `status` first whatever the order in the body, and drops keys the record does
  // not know.
  const std::vector<Case> updates = {
      {"{}", R"(ok:{"status":"","updated_keys":[]})"},
      {R"({"updated_keys":["A"],"status":"ok","more":{}})", R"(ok:{"status":"ok","updated_keys":["A"]})"},
      {R"({"status":null})", "err:"},
      {R"({"updated_keys":[1]})", "err:"},
  };
  for (const auto& c : updates) {
    EXPECT_TRUE(read_as_page<app::agent_config::UpdateEnvResponse>(c.body).starts_with(c.answer)) << c.body;
  }
}

class EnvCommands : public ::testing::Test {
 protected:
  // Empties the shared log capture, so that the searches for secrets see only events of the
  // running test.
  void SetUp() override { test_support::LogCapture::instance().clear(); }
  test_support::AgentConfigFixture fixture;
};

// Stores one value and asks for two names. The stored one comes back as a mask that ends in its
// last two characters, 89, and the unknown one is still listed, with `set` false and no mask.
TEST_F(EnvCommands, StoredValuesComeBackOnlyAsSetAndMasked) {
  const std::string secret = "sk-live-0123456789";
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", {{"API_KEY", secret}}}}),
            R"(ok:{"status":"ok","updated_keys":["API_KEY"]})");
  EXPECT_EQ(fixture.call("chat_env_get", {{"keys", "API_KEY,OTHER"}}),
            R"(ok:{"env_vars":[{"key":"API_KEY","set":true,"masked_value":"****89"},)"
            R"({"key":"OTHER","set":false,"masked_value":null}]})");
  const auto sent = fixture.requests_to(kEnvPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(header_of(sent[0], "fly-force-instance-id"), "ctr_1");
  EXPECT_EQ(header_of(sent[0], "Authorization"), "Bearer " + fixture.token());
  EXPECT_FALSE(test_support::logs_mention(secret));
}

// A missing, null or empty `keys` sends no query at all. Otherwise the text is one value and is
// not split, so its comma becomes %2C. A space becomes %20 rather than a plus sign, `~` stays, and
// é turns into its two UTF-8 bytes.
TEST_F(EnvCommands, TheKeysTextIsSentEncodedWhole) {
  struct Case {
    json args;
    std::string target;
  };
  const std::vector<Case> cases = {
      {json::object(), kEnvPath},
      {{{"keys", nullptr}}, kEnvPath},
      {{{"keys", ""}}, kEnvPath},
      {{{"keys", "A_KEY,B_KEY"}}, std::string(kEnvPath) + "?keys=A_KEY%2CB_KEY"},
      {{{"keys", "a b~é"}}, std::string(kEnvPath) + "?keys=a%20b~%C3%A9"},
  };
  for (const auto& c : cases) {
    // An assertion, because after a refused call the last recorded request would belong to an
    // earlier case.
    ASSERT_TRUE(fixture.call("chat_env_get", c.args).starts_with("ok:")) << c.args;
    EXPECT_EQ(fixture.service().requests().back().target, c.target) << c.args;
  }
}

// Lower case, spaces and letters outside ASCII are accepted in names, and a value of 1 << 20 =
// 1048576 bytes goes out in a single request.
TEST_F(EnvCommands, UnusualNamesAndLargeValuesAreSentAsGivenAndNeverLogged) {
  fixture.service().script("PUT", kEnvPath, Script::always(json_reply(200, "{}")));
  const std::string large(1 << 20, 'v');
  const json env = {{"lower.case-name", "first-secret-value"}, {"ÄNDERUNG ZWEI", "second-secret-value"},
                    {"LARGE", large}};
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", env}}), R"(ok:{"status":"","updated_keys":[]})");
  const auto sent = fixture.requests_to(kEnvPath);
  ASSERT_EQ(sent.size(), 1u);
  // Compared without printing: a failure must not dump a mebibyte.
  EXPECT_TRUE(nlohmann::json::parse(sent[0].body) == nlohmann::json::parse(json::object({{"env_vars", env}}).dump()));

  // An empty map is a valid update and is sent, unlike a missing `envVars`, which is refused.
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", json::object()}}), R"(ok:{"status":"","updated_keys":[]})");
  EXPECT_EQ(fixture.requests_to(kEnvPath).back().body, R"({"env_vars":{}})");
  // The last text is a 16-character piece of the large value, so a log that holds only a shortened
  // copy is caught as well.
  for (const std::string secret : {"first-secret-value", "second-secret-value", "vvvvvvvvvvvvvvvv"}) {
    EXPECT_FALSE(test_support::logs_mention(secret)) << secret;
  }
}

// A name no process environment can hold would be answered as stored by the service:
// it is refused, by name, and nothing is sent.
TEST_F(EnvCommands, NamesThatCannotBeVariablesAreRefusedByName) {
  // The service would answer ok, so a name that slipped through would show up as a success instead
  // of the expected error.
  fixture.service().script("PUT", kEnvPath, Script::always(json_reply(200, R"({"status":"ok"})")));
  // The expected texts are escaped twice: the message writes a control character as visible text
  // such as \r, and the JSON dump then doubles the backslash. The name with a NUL needs its length
  // of 3, since a plain literal would end at the NUL and leave just `D`.
  const struct {
    std::string name;
    std::string why;
  } cases[] = {
      {"", R"(\"\" is not an environment variable name: it is empty)"},
      {"A=B", R"(\"A=B\" is not an environment variable name: it holds \"=\")"},
      {"C\r\nX-Evil", R"(\"C\\r\\nX-Evil\" is not an environment variable name: it holds a control character)"},
      {std::string("D\0E", 3), R"(\"D\\x00E\" is not an environment variable name: it holds a control character)"},
  };
  for (const auto& c : cases) {
    // A good name stands beside the bad one to show that one bad name refuses the whole update.
    // Neither value may reach the log.
    const json env = {{"GOOD", "kept-secret"}, {c.name, "refused-secret"}};
    EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", env}}),
              "err:\"invalid args `envVars` for command `chat_env_put`: invalid value: " + c.why + "\"")
        << c.name;
  }
  EXPECT_TRUE(fixture.requests_to(kEnvPath).empty());
  EXPECT_FALSE(test_support::logs_mention("refused-secret"));
  EXPECT_FALSE(test_support::logs_mention("kept-secret"));
}

// The value travels twice here, once for each attempt, and the log search at the end covers both
// attempts and the refresh between them.
TEST_F(EnvCommands, ARefreshResendsTheSameBodyWithTheNewToken) {
  fixture.service().script("PUT", kEnvPath,
                           Script{{json_reply(401, "{}"), json_reply(200, R"({"status":"ok","updated_keys":["K"]})")}});
  const std::string fresh = fixture.prepare_refresh();
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", {{"K", "retry-secret"}}}}),
            R"(ok:{"status":"ok","updated_keys":["K"]})");
  const auto sent = fixture.requests_to(kEnvPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  EXPECT_EQ(header_of(sent[1], "Authorization"), "Bearer " + fresh);
  EXPECT_EQ(header_of(sent[1], "fly-force-instance-id"), "ctr_1");  // read once, before the first attempt
  EXPECT_FALSE(test_support::logs_mention("retry-secret"));
}

// Bad arguments come first, then a session without a container id, then no session. Signing out
// has to be last, because store_container would write a session again.
TEST_F(EnvCommands, RefusedBeforeAnyRequest) {
  struct Case {
    std::string name;
    json args;
    std::string answer_start;
  };
  // Only the first case fixes the whole message. The others show that the service's spelling
  // `env_vars` is not accepted, that a number is not turned into text, and that a list is no
  // substitute for a map.
  const std::vector<Case> cases = {
      {"chat_env_put", json::object(), "err:\"invalid args `envVars` for command `chat_env_put`: command chat_env_put missing required key envVars\""},
      {"chat_env_put", {{"env_vars", {{"A", "x"}}}}, "err:\"invalid args `envVars`"},
      {"chat_env_put", {{"envVars", {{"A", 5}}}}, "err:\"invalid args `envVars`"},
      {"chat_env_put", {{"envVars", json::array()}}, "err:\"invalid args `envVars`"},
      {"chat_env_get", {{"keys", 5}}, "err:\"invalid args `keys`"},
  };
  for (const auto& c : cases) EXPECT_TRUE(fixture.call(c.name, c.args).starts_with(c.answer_start)) << c.args;

  fixture.store_container("");
  EXPECT_EQ(fixture.call("chat_env_get"), R"(err:{"kind":"server","status":503,"detail":"container not ready"})");
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", {{"A", "x"}}}}),
            R"(err:{"kind":"server","status":503,"detail":"container not ready"})");

  fixture.sign_out();
  EXPECT_EQ(fixture.call("chat_env_get"), R"(err:{"kind":"auth_required"})");
  EXPECT_EQ(fixture.call("chat_env_put", {{"envVars", {{"A", "x"}}}}), R"(err:{"kind":"auth_required"})");
  // No sign-in had expired, so the page gets the error alone and no event.
  EXPECT_TRUE(fixture.session().events("sso:expired").empty());
  // Covers the earlier phases too, since one request from them would still be recorded.
  EXPECT_TRUE(fixture.requests_to(kEnvPath).empty());
}

// The whole answer is compared, so text added after the detail would fail the test. That matters
// for the second case, whose body holds a masked value that must not be repeated in the error.
TEST_F(EnvCommands, FailedRepliesAnswerTheErrorRecordWithoutQuotingTheBody) {
  const std::string long_body(2000, 'e');
  struct Case {
    devservice::Reply reply;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {json_reply(500, long_body), R"(err:{"kind":"server","status":500,"detail":")" + long_body.substr(0, 512) + R"("})"},
      {json_reply(200, R"({"env_vars":[{"key":"A","set":null,"masked_value":"secret-ish"}]})"),
       R"(err:{"kind":"parse","detail":"invalid type: null, expected a boolean at line 1 column 34"})"},
      {json_reply(204, ""), R"(err:{"kind":"parse","detail":"EOF while parsing a value at line 1 column 0"})"},
  };
  for (const auto& c : cases) {
    // Scripted anew in each pass, so the call meets the reply of its own case.
    fixture.service().script("GET", kEnvPath, Script::always(c.reply));
    EXPECT_EQ(fixture.call("chat_env_get"), c.answer);
  }
}

}  // namespace
