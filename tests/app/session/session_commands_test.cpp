/*
 * Calls the session and identity commands by name as the main window and compares the JSON they
 * answer. Each test has its own fixture, so it starts with no stored session, tool or identity
 * file, and changes that state between calls.
 */
#include "app/session/session_commands.h"

#include <gtest/gtest.h>

#include "app/session/session_access.h"
#include "app/session/session_fixture.h"

namespace {

using platform::Json;

class SessionCommandsTest : public ::testing::Test {
 protected:
  // Folds two layers into one Json: the outer is empty if the harness got no answer, the inner
  // holds the value or the command's error. Null is also a valid answer, as from identity_pair, so
  // only the EXPECT_TRUE tells a missing answer apart.
  Json call(std::string name, Json args = Json::object()) {
    auto answer = fixture.harness().call("main", std::move(name), std::move(args), std::chrono::seconds(10));
    EXPECT_TRUE(answer);
    if (!answer) return Json();
    return *answer ? **answer : Json({{"rejected", answer->error()}});
  }
  test_support::SessionFixture fixture;
};

TEST_F(SessionCommandsTest, StatusReportsTheRowTheReasonAndThePairing) {
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(call("chat_refresh_status").dump(),
            R"({"has_session":false,"has_refresh_token":false,"access_expires_at":0,)"
            R"("seconds_until_access_expiry":0,"had_session":false,"last_expiry_reason":null,"identity_paired":false})");

  const std::int64_t now = app::session::unix_now();
  fixture.store_session({"t", now - 10, "c", "", std::nullopt});
  fixture.pair_tool();
  app::session::set_last_expiry_reason(fixture.app(), "logged_out");
  const Json expired = call("chat_refresh_status");
  EXPECT_EQ(expired["has_refresh_token"], true);  // an empty token is still held
  EXPECT_EQ(expired["access_expires_at"], now - 10);
  // Clamped at zero: the plain difference would be -10 or less.
  EXPECT_EQ(expired["seconds_until_access_expiry"], 0);
  EXPECT_EQ(expired["had_session"], true);
  EXPECT_EQ(expired["last_expiry_reason"], "logged_out");
  EXPECT_EQ(expired["identity_paired"], true);

  fixture.store_session({"t", now + 100, "c", std::nullopt, std::nullopt});
  const Json live = call("chat_refresh_status");
  // The command reads the clock after `now` was taken, so a second may have passed and 100 become
  // 99.
  EXPECT_GE(live["seconds_until_access_expiry"].get<std::int64_t>(), 99);
  EXPECT_EQ(live["has_refresh_token"], false);
}

TEST_F(SessionCommandsTest, IdentityCommandsReadAndPairTheTool) {
  EXPECT_EQ(call("identity_get")["state"], "not_paired");
  EXPECT_EQ(call("identity_pair", {{"bundle", "kestrelon_abc"}}),
            Json({{"rejected", {{"kind", "not_installed"}}}}));

  fixture.install_tool();
  EXPECT_EQ(call("identity_pair", {{"bundle", "kestrelon_abc"}}), Json(nullptr));
  ASSERT_EQ(fixture.tool_runs().size(), 1u);
  EXPECT_EQ(fixture.tool_runs()[0].args, (std::vector<std::string>{"login", "-"}));
  EXPECT_EQ(fixture.tool_runs()[0].stdin_text, "kestrelon_abc");
  EXPECT_EQ(call("identity_get")["state"], "paired");  // the fake tool wrote its identity file
}

TEST_F(SessionCommandsTest, SignInBeginAnswersAUrlWhoseNonceIsPending) {
  const Json url = call("identity_sso_begin");
  ASSERT_TRUE(url.is_string());
  const std::string text = url.get<std::string>();
  EXPECT_TRUE(text.starts_with(fixture.service().origin() + "/signin/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state="));
  // The state comes last and the redirect's value holds no '=', so the final '=' marks the nonce.
  // The file holds it before a ':' and the time of writing.
  const std::string nonce = text.substr(text.rfind('=') + 1);
  EXPECT_TRUE(test_support::read_text(fixture.data_dir() / "sso_nonce").starts_with(nonce + ":"));
}

}  // namespace
