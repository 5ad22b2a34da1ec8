// The stand-in's agent configuration routes: who is turned away, and per-container state.
#include "devservice/agent_config_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/time.h"
#include "devservice/test_jwt.h"

namespace devservice {
namespace {

// Each test starts a server holding just the agent configuration routes and talks to it over HTTP
// through send(). The bearer token in live gets a request past the 401 checks, after which the
// content of the request decides. Settings belong to the container named in the
// fly-force-instance-id header, so two header sets that share one token see separate state.
class AgentConfigRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    install_agent_config_routes(*server);
  }

  // An empty body is sent as no body at all. A failed exchange is recorded as a test failure and
  // yields a default Response, so callers can read its fields directly.
  base::http::Response send(std::string method, std::string path, base::http::Headers headers, std::string body = {}) {
    std::optional<std::string> sent;
    if (!body.empty()) sent = std::move(body);
    auto response = base::http::exchange(
        {.method = std::move(method), .url = server->origin() + path, .headers = std::move(headers), .body = sent});
    EXPECT_TRUE(response) << response.error().message;
    return response.value_or(base::http::Response{});
  }

  // Valid for 600 seconds from the fixture's construction, and minted anew for each test.
  const std::string live = "Bearer " + mint_access_token("u7", "c", base::time::now_s() + 600);
  std::unique_ptr<Server> server;
};

TEST_F(AgentConfigRoutes, TurnsAwayMissingTokensAndUnroutedRequests) {
  // Expired one second ago, so it differs from live in its expiry alone.
  const std::string expired = "Bearer " + mint_access_token("u7", "c", base::time::now_s() - 1);
  EXPECT_EQ(send("GET", "/ai/v1/agent/telegram/bot", {}).status, 401);
  EXPECT_EQ(send("GET", "/ai/v1/agent/telegram/bot", {{"Authorization", expired}}).status, 401);
  EXPECT_EQ(send("GET", "/ai/v1/agent/telegram/bot", {{"Authorization", live}}).status, 200);
  // From here the token is good and the content is at fault: no container header, then an array
  // where settings belong, an incomplete action result, and a number as a variable's value.
  EXPECT_EQ(send("GET", "/preview/api/hooks/config", {{"Authorization", live}}).status, 400);
  EXPECT_EQ(send("PUT", "/ai/v1/agent/settings", {{"Authorization", live}}, "[1]").status, 400);
  EXPECT_EQ(send("PUT", "/ai/api/cloud/containers/wallet/action-result", {{"Authorization", live}},
                 R"({"action_id":"a","thread_id":"t"})")
                .status,
            400);
  EXPECT_EQ(send("PUT", "/preview/api/env", {{"Authorization", live}, {"fly-force-instance-id", "c1"}},
                 R"({"env_vars":{"A":1}})")
                .status,
            400);
}

TEST_F(AgentConfigRoutes, EachContainerKeepsItsOwnSettings) {
  const base::http::Headers first{{"Authorization", live}, {"fly-force-instance-id", "c1"}};
  const base::http::Headers second{{"Authorization", live}, {"fly-force-instance-id", "c2"}};
  EXPECT_EQ(send("PUT", "/preview/api/hooks/config", first, R"({"enabled":true})").body, R"({"enabled":true})");
  EXPECT_EQ(send("GET", "/preview/api/hooks/config", first).body, R"({"enabled":true})");
  // The second container never wrote this setting, so it still reads the default.
  EXPECT_EQ(send("GET", "/preview/api/hooks/config", second).body, R"({"enabled":false})");

  send("PUT", "/preview/api/env", first, R"({"env_vars":{"TOKEN":"abcdefgh12"}})");
  // %2C is an encoded comma, so two names are asked for. "abcdefgh12" comes back as "****12",
  // keeping the last two characters, and the unset name is listed with a null value.
  const auto vars = nlohmann::json::parse(send("GET", "/preview/api/env?keys=TOKEN%2CNONE", first).body);
  EXPECT_EQ(vars, nlohmann::json::parse(R"({"env_vars":[{"key":"TOKEN","set":true,"masked_value":"****12"},
                                          {"key":"NONE","set":false,"masked_value":null}]})"));
  // Without keys there are no names to list as unset, so a container with no variables gets an
  // empty array.
  EXPECT_EQ(send("GET", "/preview/api/env", second).body, R"({"env_vars":[]})");
}

}  // namespace
}  // namespace devservice
