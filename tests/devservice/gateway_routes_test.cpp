// The stand-in gateway as a working service: who may ask, and the stream it answers.
#include "devservice/gateway_routes.h"

#include <gtest/gtest.h>

#include "base/http.h"
#include "devservice/working_service.h"

namespace devservice {
namespace {

class GatewayRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    install_working_service(*server);
  }

  base::http::Response post(base::http::Headers headers, std::string body) {
    auto response = base::http::exchange({.method = "POST",
                                          .url = server->origin() + std::string(kChatStreamPath),
                                          .headers = std::move(headers),
                                          .body = std::move(body)});
    EXPECT_TRUE(response) << response.error().message;
    return response.value_or(base::http::Response{});
  }

  std::unique_ptr<Server> server;
};

TEST_F(GatewayRoutes, ChatStreamNeedsABearerAndAMessage) {
  EXPECT_EQ(post({}, R"({"message":"hi"})").status, 401);
  EXPECT_EQ(post({{"Authorization", "Bearer "}}, R"({"message":"hi"})").status, 401);
  EXPECT_EQ(post({{"Authorization", "Bearer k"}}, "not json").status, 400);
  EXPECT_EQ(post({{"Authorization", "Bearer k"}}, R"({"message":5})").status, 400);
}

TEST_F(GatewayRoutes, ChatStreamAnswersFragmentsTheWholeTextAndTheEnd) {
  const auto response = post({{"Authorization", "Bearer k"}}, R"({"message":"hello","thread_id":"t"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type(), "text/event-stream");
  const std::string reply = agent_reply("hello");
  EXPECT_NE(reply.find("hello"), std::string::npos);
  std::string expected;
  for (const auto& event : agent_reply_events("hello")) expected += event;
  EXPECT_EQ(response.body, expected);
  EXPECT_TRUE(response.body.ends_with(end_event()));
  EXPECT_NE(response.body.find(text_event("text_complete", reply)), std::string::npos);
}

TEST_F(GatewayRoutes, EventHelpersFrameAndEscape) {
  EXPECT_EQ(sse_event("boom", "error"), "event: error\ndata: boom\n\n");
  EXPECT_EQ(text_event("text_delta", "a\"b\n"), "data: {\"type\":\"text_delta\",\"data\":{\"text\":\"a\\\"b\\n\"}}\n\n");
}

TEST_F(GatewayRoutes, VersionIsTheToolsBuildVersion) {
  auto response = base::http::exchange({.url = server->origin() + std::string(kVersionPath)});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "v" KESTRELON_VERSION "\n");
}

}  // namespace
}  // namespace devservice
