// How a profile reply is read: the reply body → the page's JSON, or the parse error.
#include "app/identity/user_profile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/answer.h"
#include "app/threads/ai_exchange.h"

namespace {

using json = nlohmann::ordered_json;

// "ok:" and the page's JSON, or "parse:" and the error's detail.
std::string read(const std::string& body) {
  auto profile = app::threads::read_reply<app::identity::UserProfile>(body);
  // std::get throws when the error holds another alternative, so a failure of a different kind
  // cannot pass for a parse error.
  if (!profile) return "parse:" + std::get<app::identity::ChatHttpError::Parse>(profile.error().value).detail;
  return "ok:" + app::commands::to_page(*profile).dump();
}

// Skips the three characters of "ok:" and dumps one member as JSON, so a text comes back with its
// quotes. Check the prefix before calling; a key the page lacks reads as null.
std::string field_of(const std::string& answer, const std::string& key) {
  return json::parse(answer.substr(3))[key].dump();
}

TEST(UserProfileReading, AnEmptyObjectAnswersEveryKeyWithItsDefault) {
  const std::string answer = read("{}");
  ASSERT_TRUE(answer.starts_with("ok:")) << answer;
  const json page = json::parse(answer.substr(3));
  // The 30 keys are accounted for below: 24 empty texts, 5 false flags and the null stats.
  ASSERT_EQ(page.size(), 30u);
  int texts = 0, flags = 0;
  for (const auto& [key, value] : page.items()) {
    // JSON comparison keeps the types apart, so null matches neither the empty text nor false and
    // is not counted.
    if (value == "") ++texts;
    if (value == false) ++flags;
  }
  EXPECT_EQ(texts, 24);
  EXPECT_EQ(flags, 5);
  EXPECT_TRUE(page["stats"].is_null());
  // The ordered JSON type keeps keys as they were written, so positions can be checked: the first
  // here, the fifteenth below.
  EXPECT_EQ(page.begin().key(), "userInfoId");
  EXPECT_EQ(std::next(page.begin(), 14).key(), "isGuest");  // after language, before the wallets
}

TEST(UserProfileReading, FieldsAcceptedAsTheServiceSendsThem) {
  struct Case {
    std::string body, key, answered;
  };
  // An empty stats object is filled with six zeros, while null stays null. The large count is the
  // highest a signed 64-bit integer holds. A repeated key is accepted here because it is an
  // unknown one, and whitespace after the object is harmless.
  const std::vector<Case> cases = {
      {R"({"stats":{}})", "stats",
       R"({"publishedSkills":0,"totalSkillViews":0,"totalSkillDownloads":0,"publishedProjects":0,"totalProjectViews":0,"totalFavoritesReceived":0})"},
      {R"({"stats":null})", "stats", "null"},
      {R"({"stats":{"totalSkillViews":9223372036854775807}})", "stats",
       R"({"publishedSkills":0,"totalSkillViews":9223372036854775807,"totalSkillDownloads":0,"publishedProjects":0,"totalProjectViews":0,"totalFavoritesReceived":0})"},
      {R"({"AgentName":"Kite"})", "agentName", R"("")"},  // another spelling is an unknown key
      {R"({"extra":{"a":[1,{"b":null}]},"extra":[],"email":"e@x"})", "email", R"("e@x")"},
      {"{\"isGuest\":true}  \n\t", "isGuest", "true"},
  };
  for (const auto& c : cases) {
    const std::string answer = read(c.body);
    // Stops at the first refused body, since field_of would cut a "parse:" answer in the wrong
    // place.
    ASSERT_TRUE(answer.starts_with("ok:")) << c.body << " → " << answer;
    EXPECT_EQ(field_of(answer, c.key), c.answered) << c.body;
  }
}

TEST(UserProfileReading, RepliesRefusedWholeWithTheStartOfTheBody) {
  // Leaving a key out gives its default, but null for a text, flag or counter is refused.
  // 9223372036854775808 is one above the signed 64-bit limit, and 3.0 and 1e3 are refused for
  // their notation although their values are whole. Unlike an unknown key, a known one may not
  // appear twice.
  const std::vector<std::string> bodies = {
      "",
      "not json",
      R"("a profile")",
      "42",
      "true",
      "null",
      R"({"email":null})",
      R"({"isGuest":"true"})",
      R"({"isGuest":null})",
      R"({"agentName":5})",
      R"({"stats":{"publishedSkills":null}})",
      R"({"stats":{"publishedSkills":9223372036854775808}})",
      R"({"stats":{"publishedSkills":3.0}})",
      R"({"stats":{"publishedSkills":1e3}})",
      R"({"stats":[]})",
      R"({"email":"a","email":"a"})",
      R"({"agentName":"Kite"} x)",
      "{\"agentName\":\"Kite\"}\xff",
  };
  for (const auto& body : bodies) {
    const std::string answer = read(body);
    ASSERT_TRUE(answer.starts_with("parse:")) << body << " → " << answer;
    // The body must be quoted byte for byte, the invalid 0xff included; for the empty body this
    // still requires the "; body=" marker.
    EXPECT_NE(answer.find("; body=" + body), std::string::npos) << answer;
  }
}

TEST(UserProfileReading, TheQuotedBodyStopsAt1024Characters) {
  // The null email gets the body refused, and the padding makes it 21 + 3000 + 2 = 3023 characters
  // long, well past the cut.
  const std::string body = R"({"email":null,"pad":")" + std::string(3000, 'x') + "\"}";
  const std::string answer = read(body);
  ASSERT_TRUE(answer.starts_with("parse:"));
  // Seven is the length of "; body=". Everything after it is compared, so a mark added behind the
  // cut would fail the test.
  const std::string quoted = answer.substr(answer.find("; body=") + 7);
  EXPECT_EQ(quoted, body.substr(0, 1024));
}

}  // namespace
