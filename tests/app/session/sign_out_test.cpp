// Sign-out against a fake tool: both halves end, a failing tool logout falls back to
// removing the identity file, and a pairing that cannot be removed is answered honestly.
#include "app/session/sign_out.h"

#include <gtest/gtest.h>

#include "app/session/session_fixture.h"

namespace {

using platform::Json;

// Both halves exist before each test: a stored session and a paired tool. Whether the tool is
// installed, and how its logout exits, is left to the test.
class SignOut : public testing::Test {
 protected:
  void SetUp() override {
    f_.store_session(app::session::AppSession{.access_token = "t", .expires_at = 1, .container_id = "c"});
    f_.pair_tool();
  }
  // Flattens three outcomes into one string: no answer within 20 seconds, "ok:" with the JSON
  // result, or "err:" with the JSON error. An empty success therefore reads "ok:null".
  std::string logout() {
    auto answer = f_.harness().call("main", "identity_logout", Json::object(), std::chrono::seconds(20));
    if (!answer) return "no answer";
    return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
  }
  std::filesystem::path identity_file() const { return f_.state_root() / "identity.json"; }

  test_support::SessionFixture f_;
};

TEST_F(SignOut, EndsBothHalvesAndTellsThePage) {
  f_.install_tool();
  EXPECT_EQ(logout(), "ok:null");
  EXPECT_FALSE(f_.stored_session().has_value());
  EXPECT_FALSE(std::filesystem::exists(identity_file()));
  ASSERT_EQ(f_.tool_runs().size(), 1u);
  EXPECT_EQ(f_.tool_runs()[0].args, std::vector<std::string>{"logout"});
  ASSERT_TRUE(f_.wait_for_events("sso:expired"));
  EXPECT_EQ(f_.events("sso:expired"), (std::vector<Json>{Json{{"reason", "logged_out"}}}));
  EXPECT_EQ(f_.events("shell:status"), std::vector<Json>{Json(false)});

  EXPECT_EQ(logout(), "ok:null") << "a second sign-out runs again";
  EXPECT_TRUE(f_.wait_for_events("sso:expired", 2));
}

TEST_F(SignOut, AFailingToolLogoutFallsBackToRemovingTheIdentity) {
  // The tool exits with 1 here, yet the answer is still a success because the identity file can be
  // removed without it.
  f_.install_tool(1, "cannot remove");
  EXPECT_EQ(logout(), "ok:null");
  EXPECT_FALSE(std::filesystem::exists(identity_file()));
  EXPECT_TRUE(f_.wait_for_events("sso:expired"));
}

TEST_F(SignOut, AnIdentityThatCannotBeRemovedIsAPartialFailure) {
  f_.install_tool(1, "cannot remove");
  // The pairing file has to go first, since a folder cannot be made where a regular file stands.
  std::filesystem::remove(identity_file());
  std::filesystem::create_directories(identity_file() / "held");  // not removable as a file
  // The error carries the tool's own exit code and stderr, not the reason the fallback failed.
  EXPECT_EQ(logout(), R"(err:{"kind":"exit","code":1,"stderr":"cannot remove"})");
  EXPECT_FALSE(f_.stored_session().has_value()) << "the application's half has ended";
  EXPECT_TRUE(f_.events("sso:expired").empty());
}

}  // namespace
