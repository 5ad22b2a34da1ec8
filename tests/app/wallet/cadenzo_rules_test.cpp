// The routing rules' status, dismissal and replacement in the user's container.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/wallet/wallet_fixture.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::header_of;
using test_support::json_reply;

constexpr const char* kDismiss = "/preview/api/smart-routing/dismiss";

class CadenzoRules : public ::testing::Test {
 protected:
  test_support::WalletFixture fixture;
};

// The steps build on one another, since the service remembers the dismissal and the replacement.
// The fallback given to value() is mostly the opposite of what is expected, so a missing key fails
// the check instead of passing unnoticed.
TEST_F(CadenzoRules, AnUpdateIsOfferedDismissedAndApplied) {
  const json before = fixture.answer("cadenzo_rules_status");
  EXPECT_EQ(before.value("needsAttention", false), true) << before;
  EXPECT_EQ(before.value("dismissed", true), false);
  EXPECT_FALSE(before["releaseNote"].value("summary", "").empty());

  EXPECT_EQ(fixture.call("cadenzo_rules_dismiss"), "ok:null");  // the stand-in answers 204
  EXPECT_EQ(fixture.answer("cadenzo_rules_status").value("dismissed", false), true);

  const json replaced = fixture.answer("cadenzo_rules_replace");
  EXPECT_EQ(replaced.value("noChange", true), false) << replaced;
  EXPECT_TRUE(replaced["archivedTo"].is_string());
  EXPECT_EQ(replaced["currentHash"], replaced["latestHash"]);
  // Replacing again finds the rules already current: nothing changes and nothing is archived, so
  // archivedTo is null.
  const json again = fixture.answer("cadenzo_rules_replace");
  EXPECT_EQ(again.value("noChange", false), true);
  EXPECT_TRUE(again["archivedTo"].is_null());
  EXPECT_EQ(fixture.answer("cadenzo_rules_status").value("needsAttention", true), false);

  for (const auto& path : {"/preview/api/smart-routing/rules-status", kDismiss, "/preview/api/smart-routing/replace-with-default"}) {
    // Each request must name the user's container in its header. A POST carries an empty JSON
    // object, a GET no body at all.
    for (const auto& request : fixture.requests_to(path)) {
      EXPECT_EQ(header_of(request, "fly-force-instance-id"), "ctr_1");
      EXPECT_EQ(header_of(request, "Accept"), "application/json");
      EXPECT_EQ(request.body, request.method == "POST" ? "{}" : "");
    }
  }
}

// The content of a successful reply is ignored, but it must be JSON or empty: "dismissed" with
// status 200 is a parse error. With a failing status the body is not parsed and goes into the
// detail as it came.
TEST_F(CadenzoRules, DismissAnswersNullForAnyJsonOrNothing) {
  struct Case {
    int status;
    std::string body, answer;
  };
  for (const auto& c : std::vector<Case>{
           {200, "{}", "ok:null"},
           {200, "[]", "ok:null"},
           {200, "3", "ok:null"},
           {200, "null", "ok:null"},
           {204, "", "ok:null"},
           {200, "dismissed", R"(err:{"kind":"parse","detail":"expected value at line 1 column 1"})"},
           {503, "waking up", R"(err:{"kind":"server","status":503,"detail":"waking up"})"},
       }) {
    // Replaces the reply scripted for the row before, so each call meets its own status and body.
    fixture.service().script("POST", kDismiss, Script::always(json_reply(c.status, c.body)));
    EXPECT_EQ(fixture.call("cadenzo_rules_dismiss"), c.answer) << c.status << " " << c.body;
  }
}

}  // namespace
