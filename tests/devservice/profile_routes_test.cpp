// The stand-in's profile route: who gets a profile, and whose.
#include "devservice/profile_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/time.h"
#include "devservice/test_jwt.h"

namespace devservice {
namespace {

class ProfileRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // The routes go in before a test sends its first request.
    install_profile_routes(*server);
  }

  base::http::Response get(base::http::Headers headers) {
    auto response = base::http::exchange(
        {.method = "GET", .url = server->origin() + "/ai/v1/agent/profile", .headers = std::move(headers)});
    // A failed exchange is recorded here and an empty response returned, so the caller's status
    // check still has a value to compare. ASSERT_TRUE would not compile in a function that returns
    // a value.
    EXPECT_TRUE(response) << response.error().message;
    return response.value_or(base::http::Response{});
  }

  std::unique_ptr<Server> server;
};

TEST_F(ProfileRoutes, OnlyALiveTokenGetsItsUsersProfile) {
  const std::int64_t now = base::time::now_s();
  EXPECT_EQ(get({}).status, 401);
  EXPECT_EQ(get({{"Authorization", "Bearer not-a-token"}}).status, 401);
  // This token differs from the accepted one below in the time alone: one second before now
  // against 600 after it.
  EXPECT_EQ(get({{"Authorization", "Bearer " + mint_access_token("u7", "c", now - 1)}}).status, 401);

  const auto live = get({{"Authorization", "Bearer " + mint_access_token("u7", "c", now + 600)}});
  ASSERT_EQ(live.status, 200);
  const auto profile = nlohmann::json::parse(live.body);
  EXPECT_EQ(profile["userInfoId"], "u7");
  EXPECT_EQ(profile["isGuest"], false);
}

}  // namespace
}  // namespace devservice
