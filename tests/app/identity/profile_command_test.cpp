#include "app/identity/profile_command.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "devservice/profile_routes.h"
#include "devservice/test_jwt.h"

namespace {

using devservice::RecordedRequest;
using devservice::Reply;
using devservice::Script;
using json = platform::Json;

constexpr std::string_view kPath = "/ai/v1/agent/profile";
const std::int64_t kFuture = app::session::unix_now() + 3600;
// Minted from kFuture, so it has to stay below it: such constants are initialized in the order
// they stand in the file.
const std::string kToken = devservice::mint_access_token("u1", "ctr_1", kFuture);

Reply reply(int status, std::string body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// Every key of the answer, in the order the page receives them.
const std::vector<std::string> kAnswerKeys = {
    "userInfoId",      "userName",         "userAvatar",       "email",           "agentName",
    "agentAvatar",     "agentEmoji",       "agentVibe",        "agentCreature",   "agentWhatIDo",
    "agentWhatIWontDo", "primaryLoginType", "currentLoginType", "language",       "isGuest",
    "evmAddress",      "solanaAddress",    "walletType",       "walletAddress",   "googleAccountId",
    "appleAccountId",  "xAccountId",       "discordAccountId", "githubAccountId", "phoneNumber",
    "tgPushMuted",     "wechatPushMuted",  "feishuPushMuted",  "showTokenUsage",  "stats"};

class ProfileCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    devservice::install_profile_routes(fixture.service());
    // The session carries the same expiry as the token. An hour ahead is far enough that no
    // refresh starts unless a test stores an earlier one.
    fixture.store_session(app::session::AppSession{kToken, kFuture, "ctr_1", "rt_1", std::nullopt});
  }

  // The answer as the page gets it; an error answers its record under "error".
  json call() {
    // Two results are nested here: the outer one fails when no answer arrives, and the inner one
    // holds the command's own value or error record.
    auto answer = fixture.harness().call("main", "chat_user_profile", json::object(), std::chrono::seconds(20));
    // Kept under a key of its own, so that a lost answer is not taken for an error the command
    // reported.
    if (!answer) return json{{"no answer", answer.error().message}};
    if (!*answer) return json{{"error", answer->error()}};
    return **answer;
  }
  // The service also records other calls, such as a token refresh, so counting is done on the
  // profile path alone.
  std::vector<RecordedRequest> profile_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& request : fixture.service().requests()) {
      if (request.target == kPath) out.push_back(request);
    }
    return out;
  }

  test_support::SessionFixture fixture;
};

TEST_F(ProfileCommand, AnswersTheStandInsProfileWithEveryKeyInOrder) {
  const json profile = call();
  ASSERT_TRUE(profile.is_object()) << profile;
  ASSERT_FALSE(profile.contains("error")) << profile;
  std::vector<std::string> keys;
  // Walks the object in its stored order, which makes the comparison below one of order as well as
  // content.
  for (const auto& [key, _] : profile.items()) keys.push_back(key);
  EXPECT_EQ(keys, kAnswerKeys);  // all of them, in the record's order
  EXPECT_EQ(profile["userInfoId"], "u1");
  EXPECT_EQ(profile["agentName"], "Agent u1");

  const auto sent = profile_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_TRUE(sent[0].body.empty());
  bool bearer = false;
  // `&&` binds before `|=`, so the flag becomes true if any one header matches in both name and
  // value.
  for (const auto& [name, value] : sent[0].headers) bearer |= name == "Authorization" && value == "Bearer " + kToken;
  EXPECT_TRUE(bearer);
}

TEST_F(ProfileCommand, ReadsWhatTheServiceLeavesOutAsEmptyOrFalse) {
  // The reply has its keys in another order, leaves most of them out, fills one of the stats and
  // adds a key the record does not know.
  fixture.service().script("GET", std::string(kPath),
                           Script::always(reply(200, R"({"tgPushMuted":true,"agentName":"Kite",
                             "stats":{"publishedSkills":3},"somethingNew":{"x":[1]}})")));
  const json profile = call();
  ASSERT_FALSE(profile.contains("error")) << profile;
  std::vector<std::string> keys;
  for (const auto& [key, _] : profile.items()) keys.push_back(key);
  EXPECT_EQ(keys, kAnswerKeys);  // in the record's order, not the reply's
  EXPECT_EQ(profile["agentName"], "Kite");
  EXPECT_EQ(profile["userName"], "");
  EXPECT_EQ(profile["isGuest"], false);
  EXPECT_EQ(profile["tgPushMuted"], true);
  // A partly filled record is completed inside as well: the one given count stays 3 and the others
  // become 0.
  EXPECT_EQ(profile["stats"], json::parse(R"({"publishedSkills":3,"totalSkillViews":0,"totalSkillDownloads":0,
    "publishedProjects":0,"totalProjectViews":0,"totalFavoritesReceived":0})"));
  // Keys the record does not know are dropped, not passed on to the page.
  EXPECT_FALSE(profile.contains("somethingNew"));
}

// A bad byte in a text costs that text one replacement mark; outside a text it is no JSON.
TEST_F(ProfileCommand, ABadByteInATextIsReplacedAndOutsideOneIsAParseError) {
  // The escape \xff ends at "t" because that is no hexadecimal digit; a letter from a to f there
  // would be read as part of it.
  fixture.service().script("GET", std::string(kPath), Script::always(reply(200, "{\"agentName\":\"K\xffte\"}")));
  json profile = call();
  ASSERT_FALSE(profile.contains("error")) << profile;
  EXPECT_EQ(profile["agentName"], "K\xef\xbf\xbdte");

  fixture.service().script("GET", std::string(kPath), Script::always(reply(200, "{\"agentName\":\"Kite\"}\xff")));
  profile = call();
  ASSERT_TRUE(profile.contains("error")) << profile;
  EXPECT_EQ(profile["error"]["kind"], "parse");
  // The object takes up columns 1 to 20, so the stray byte is at 21. The excerpt shows it as a
  // replacement mark, which keeps the detail valid UTF-8.
  EXPECT_EQ(profile["error"]["detail"], "trailing characters at line 1 column 21; body={\"agentName\":\"Kite\"}\xef\xbf\xbd");
}

TEST_F(ProfileCommand, ARefreshedTokenSendsExactlyOneMoreRequest) {
  // Another user and a later expiry make this token differ from the stored one, so the header
  // check below can tell them apart.
  const std::string fresh = devservice::mint_access_token("u2", "ctr_1", kFuture + 60);
  // The replies are used in turn: the first request is refused with 401 and the next one succeeds.
  fixture.service().script("GET", std::string(kPath),
                           Script{{reply(401, "{}"), reply(200, R"({"agentName":"Kite"})")}});
  fixture.service().script("POST", "/account/v1/auth/cli-refresh",
                           Script::always(reply(200, json{{"access_token", fresh},
                                                          {"refresh_token", "rt_2"},
                                                          {"access_token_expires_in", 3600},
                                                          {"refresh_token_expires_in", 86400}}
                                                         .dump())));
  // The stored token must be about to expire for the refresh to ask the service.
  fixture.store_session(app::session::AppSession{kToken, app::session::unix_now(), "ctr_1", "rt_1", std::nullopt});
  const json profile = call();
  EXPECT_EQ(profile.value("agentName", ""), "Kite") << profile;
  const auto sent = profile_requests();
  // The refused request and one repeat; the refresh itself goes to another path and is not
  // counted.
  ASSERT_EQ(sent.size(), 2u);
  bool bearer = false;
  for (const auto& [name, value] : sent[1].headers) bearer |= name == "Authorization" && value == "Bearer " + fresh;
  EXPECT_TRUE(bearer);
}

TEST_F(ProfileCommand, FailuresAnswerTheServiceCallErrorRecord) {
  struct Case {
    Reply reply;
    std::string kind;
    std::string detail_start;
  };
  // A value of the wrong type is an error, unlike a missing one, which is filled in. A fraction
  // does not pass as a count either. For a server error the detail is the reply's body.
  const std::vector<Case> cases = {
      {reply(500, R"({"error":"db down"})"), "server", R"({"error":"db down"})"},
      {reply(200, R"({"isGuest":"yes"})"), "parse", "invalid type: string, expected a boolean"},
      {reply(200, R"({"stats":{"publishedSkills":1.5}})"), "parse", "invalid type: floating point `1.5`, expected i64"},
      {reply(200, R"(["not","a","record"])"), "parse", "invalid type: sequence"},
  };
  for (const auto& c : cases) {
    fixture.service().script("GET", std::string(kPath), Script::always(c.reply));
    const json answer = call();
    ASSERT_TRUE(answer.contains("error")) << c.reply.body << " → " << answer;
    const json& error = answer["error"];
    EXPECT_EQ(error["kind"], c.kind) << error;
    // A missing detail reads as empty text, which then fails the check below because no row
    // expects an empty start.
    const std::string text = error.value("detail", "");
    EXPECT_TRUE(text.starts_with(c.detail_start)) << c.reply.body << " → " << error;
  }
}

TEST_F(ProfileCommand, WithoutASessionNothingIsSent) {
  // A second fixture is needed because SetUp has already stored a session in the shared one.
  test_support::SessionFixture signed_out;
  devservice::install_profile_routes(signed_out.service());
  auto answer = signed_out.harness().call("main", "chat_user_profile", json::object(), std::chrono::seconds(20));
  // The command must answer, and its answer must be an error record, so the outer result holds and
  // the inner one does not.
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error()["kind"], "auth_required");
  for (const auto& request : signed_out.service().requests()) EXPECT_NE(request.target, kPath);
}

}  // namespace
