// The stand-in gateway as a working service: who may ask, and the stream it answers.
#include "devservice/gateway_routes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/http.h"
#include "devservice/working_service.h"
#include "raw_client_support.h"

namespace devservice {
namespace {

// The tests post prompts to the chat stream, compare the events that come back, and then read the
// AI routes on the same server to see how the turns were filed. That is why the whole working
// service is installed and not the gateway alone. Expected streams are built with the gateway's
// own helpers, which ties the tests to structure and order more than to wording. Words in the
// prompt steer the reply: dev:slow paces it and dev:title= names the thread.
class GatewayRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    install_working_service(*server);
  }

  // Returns once the whole response has arrived, so it does not suit a slow reply; that test reads
  // from a raw connection instead.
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
  // A bearer scheme with nothing after it counts as no token.
  EXPECT_EQ(post({{"Authorization", "Bearer "}}, R"({"message":"hi"})").status, 401);
  EXPECT_EQ(post({{"Authorization", "Bearer k"}}, "not json").status, 400);
  // Valid JSON is not enough: the message has to be a string.
  EXPECT_EQ(post({{"Authorization", "Bearer k"}}, R"({"message":5})").status, 400);
}

TEST_F(GatewayRoutes, ChatStreamAnswersFragmentsTheWholeTextAndTheEnd) {
  const auto response = post({{"Authorization", "Bearer k"}}, R"({"message":"hello","thread_id":"t"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type(), "text/event-stream");
  const std::string reply = agent_reply("hello");
  // The reply repeats the prompt, so the comparisons below cannot pass on an empty text.
  EXPECT_NE(reply.find("hello"), std::string::npos);
  std::string expected;
  for (const auto& event : agent_reply_events("hello")) expected += event;
  // Exact equality fixes the order of the events and rules out extra ones. The two checks after it
  // make sure the helper's list itself holds the end event and the complete text.
  EXPECT_EQ(response.body, expected);
  EXPECT_TRUE(response.body.ends_with(end_event()));
  EXPECT_NE(response.body.find(text_event("text_complete", reply)), std::string::npos);
}

TEST(GatewayReplyOptions, PromptWordsPickTheReply) {
  struct Case {
    std::string_view prompt;
    bool slow;
    std::string_view title;
  };
  // A title runs up to the next whitespace and its underscores become spaces, so
  // "Migratory_birds\nmore" gives "Migratory birds".
  const Case cases[] = {
      {"hello there", false, ""},
      {"count dev:slow please", true, ""},
      {"dev:slow", true, ""},
      {"about birds dev:title=Migratory_birds\nmore", false, "Migratory birds"},
      {"dev:title= dev:slowly", false, ""},        // an empty title and a longer word pick nothing
      {"xdev:slow dev:title=A dev:title=B_C", false, "B C"},  // whole words only; the last title wins
  };
  for (const Case& c : cases) {
    const ReplyOptions options = reply_options(c.prompt);
    EXPECT_EQ(options.slow, c.slow) << c.prompt;
    EXPECT_EQ(options.title, c.title) << c.prompt;
  }
}

// The gateway files what it streams with the AI routes, which list and search it.
TEST_F(GatewayRoutes, StreamedTurnsAreFiledUnderTheirThread) {
  const base::http::Headers bearer{{"Authorization", "Bearer k"}};
  const auto titled = post(bearer, R"({"message":"about birds dev:title=Migratory_birds","thread_id":"t-1"})");
  ASSERT_EQ(titled.status, 200);
  // The title event has to open the stream, ahead of the reply's text.
  EXPECT_TRUE(titled.body.starts_with(sse_event(R"({"type":"thread_title","data":{"title":"Migratory birds"}})")))
      << titled.body.substr(0, 200);
  // Kept as JSON text so that the same string can be spliced into the request and parsed for the
  // comparison below.
  const std::string files = R"([{"name":"notes.txt","workspace_path":"web/notes.txt","mime_type":"text/plain","size":3}])";
  ASSERT_EQ(post(bearer, R"({"message":"and again","thread_id":"t-1","files":)" + files + "}").status, 200);
  // The doubled backslash puts a JSON escape in the body, so the prompt arrives with a real line
  // break. The spaces around its first line test the trimming of the title.
  ASSERT_EQ(post(bearer, "{\"message\":\"  plain first line \\nsecond\",\"thread_id\":\"t-2\"}").status, 200);
  // A turn without a thread is still answered.
  ASSERT_EQ(post(bearer, R"({"message":"no thread"})").status, 200);

  const auto get = [&](const std::string& path) {
    auto response = base::http::exchange({.url = server->origin() + "/ai/api/zelto" + path, .headers = bearer});
    EXPECT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200) << path;
    return nlohmann::json::parse(response->body);
  };
  const auto messages = get("/messages?thread_id=t-1")["messages"];
  // Two turns in t-1 make four messages, each prompt followed by its reply.
  ASSERT_EQ(messages.size(), 4U);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[0]["content"], "about birds dev:title=Migratory_birds");
  EXPECT_EQ(messages[1]["role"], "assistant");
  EXPECT_EQ(messages[1]["content"], agent_reply("about birds dev:title=Migratory_birds"));
  EXPECT_EQ(messages[3]["content"], agent_reply("and again"));
  // Without files the field is left out altogether, not sent empty.
  EXPECT_FALSE(messages[0].contains("content_blocks"));
  EXPECT_EQ(messages[2].value("content_blocks", nlohmann::json()), nlohmann::json({{"files", nlohmann::json::parse(files)}}))
      << "the prompt keeps its files";
  EXPECT_FALSE(messages[3].contains("content_blocks"));

  std::map<std::string, nlohmann::json> titles;
  const auto threads = get("/threads")["threads"];
  // Keyed by thread id, so the order of the list does not matter.
  for (const auto& thread : threads) titles[thread["thread_id"].get<std::string>()] = thread["title"];
  EXPECT_EQ(titles["t-1"], "Migratory birds") << "a later turn keeps the title";
  // Without a dev:title word, the title is the first line of the prompt, trimmed.
  EXPECT_EQ(titles["t-2"], "plain first line");
  // The lower-case query still finds the capitalised title.
  EXPECT_EQ(get("/threads/search?q=migratory")["results"].size(), 1U);
}

// Read only until its first words: the whole reply takes half a minute.
TEST_F(GatewayRoutes, SlowReplyStreamsWordByWordAndFilesOnlyThePrompt) {
  auto client = test_support::RawClient::connect(server->port());
  ASSERT_TRUE(client);
  const std::string body = R"({"message":"count dev:slow","thread_id":"slow"})";
  // The request is written by hand, so Content-Length must be the body's exact size in bytes.
  ASSERT_TRUE(client->send(fmt::format("POST {} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer k\r\n"
                                       "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                                       kChatStreamPath, body.size(), body)));
  const std::string start = client->read_until("word-3 ", std::chrono::seconds(10));
  EXPECT_NE(start.find("HTTP/1.1 200"), std::string::npos) << start;
  EXPECT_NE(start.find(R"("text":"word-1 ")"), std::string::npos) << start;
  // The closing event is not there after three words, which shows that the reply is sent in
  // pieces.
  EXPECT_EQ(start.find("persistence_complete"), std::string::npos) << "the reply came whole";

  auto listed = base::http::exchange({.url = server->origin() + "/ai/api/zelto/messages?thread_id=slow",
                                      .headers = {{"Authorization", "Bearer k"}}});
  ASSERT_TRUE(listed);
  const auto messages = nlohmann::json::parse(listed->body)["messages"];
  // The client is still in scope and its stream unfinished, so the prompt is on file before any
  // reply is.
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0]["role"], "user");
}

TEST_F(GatewayRoutes, EventHelpersFrameAndEscape) {
  // The event name comes on its own line before the data, and a blank line ends the event. Without
  // a name, as in the next check, that line is left out.
  EXPECT_EQ(sse_event("boom", "error"), "event: error\ndata: boom\n\n");
  // The line break has to be escaped inside the JSON, because a raw one would end the data line
  // early.
  EXPECT_EQ(text_event("text_delta", "a\"b\n"), "data: {\"type\":\"text_delta\",\"data\":{\"text\":\"a\\\"b\\n\"}}\n\n");
}

TEST_F(GatewayRoutes, VersionIsTheToolsBuildVersion) {
  auto response = base::http::exchange({.url = server->origin() + std::string(kVersionPath)});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // The macro has to expand to a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(response->body, "v" KESTRELON_VERSION "\n");
}

}  // namespace
}  // namespace devservice
