// One gateway call against the local stand-in: what is sent, what each output mode
// makes of the stream, and every way the stream can fail, with time limits shrunk to
// milliseconds.
#include "cli/ask/bridge_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "devservice/gateway_routes.h"
#include "devservice/server.h"
#include "devservice/working_service.h"

namespace tool::ask {
namespace {

using namespace std::chrono_literals;
using devservice::Reply;
using devservice::Script;

// Keeps the written bytes in memory and counts writes and flushes separately, so a test can
// compare the text exactly and also see whether each fragment was flushed on its own. The fixture
// passes its address into each call and nothing resets it in between, so text and both counters
// add up within a test until the test clears them.
class StringOutput final : public Output {
 public:
  std::expected<void, std::string> write(std::string_view bytes) override {
    // The refusal comes before the append, so a failed write leaves text and writes as they were.
    // This message must come back behind the "copy sse: " prefix in RawWriteFailureIsCopySse.
    if (fail_writes) return std::unexpected(std::string("write: Broken pipe"));
    text.append(bytes);
    ++writes;
    return {};
  }
  void flush() override { ++flushes; }

  std::string text;
  int writes = 0;
  int flushes = 0;
  bool fail_writes = false;
};

// Each piece becomes its own chunk, paired with the pause that belongs to it, so the cuts chosen
// by a test are kept on the wire and a test can later change the timing of a single chunk.
Reply event_stream(std::vector<std::string> pieces, std::chrono::milliseconds pause = 1ms) {
  Reply reply{.status = 200, .headers = {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}}};
  for (auto& piece : pieces) reply.chunks.emplace_back(pause, std::move(piece));
  return reply;
}

class BridgeCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    devservice::install_working_service(*server);
    // The two trailing slashes are part of the check: the request target is expected to be
    // /gateway/agent/chat/stream, so they have to be dropped before the path is joined on.
    bundle = identity::Bundle{.domain = server->origin() + "/gateway//",
                              .container_id = "ctr1",
                              .vkr_key = "k-secret",
                              .scope = "me"};
  }

  // The same reply answers each request from here on, so a test can call in several modes after
  // scripting once, and scripting again replaces it. Tests that skip this get the working
  // service's normal reply.
  void script(Reply reply) { server->script("POST", std::string(devservice::kChatStreamPath), Script::always(reply)); }

  // Returns the reply text or the error, while written output lands in out. The default limits are
  // far longer than a local exchange takes, so a test about timing passes its own and makes just
  // one of them short.
  std::expected<std::string, AskError> call(OutputMode mode, AskLimits limits = {5s, 5s, 5s, 5s}) {
    return call_gateway(bundle, GatewayAsk{.prompt = "hi", .thread_id = "t1"},
                        BridgeCall{.mode = mode, .out = &out, .limits = limits, .debug_tap = {}});
  }

  std::unique_ptr<devservice::Server> server;
  identity::Bundle bundle;
  StringOutput out;
};

TEST_F(BridgeCallTest, SendsThePromptToTheChatStreamWithTheBundlesCredentials) {
  ASSERT_TRUE(call(OutputMode::buffered));
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/gateway/agent/chat/stream");
  const devservice::Headers expected{{"Authorization", "Bearer k-secret"},
                                     {"X-Kestrelon-Container", "ctr1"},
                                     {"Content-Type", "application/json"},
                                     {"Accept", "text/event-stream"}};
  // Each pair is searched for by exact name and value, so additional headers from the HTTP client
  // do no harm.
  for (const auto& header : expected) {
    EXPECT_NE(std::ranges::find(sent.headers, header), sent.headers.end()) << header.first;
  }
  // Compared as text, so the order of keys counts, and so does their number: a model, images or
  // files key sent without being set would fail here.
  EXPECT_EQ(sent.body, R"({"channel":"kestrelon-cli","message":"hi","thread_id":"t1"})");
}

TEST_F(BridgeCallTest, BufferedAndStreamModesReadTheReplyStreamModeWritesEachFragment) {
  const auto buffered = call(OutputMode::buffered);
  ASSERT_TRUE(buffered) << buffered.error().message;
  EXPECT_EQ(*buffered, devservice::agent_reply("hi"));
  EXPECT_EQ(out.text, "") << "buffered mode writes nothing itself";

  const auto streamed = call(OutputMode::stream);
  ASSERT_TRUE(streamed) << streamed.error().message;
  EXPECT_EQ(*streamed, devservice::agent_reply("hi"));
  EXPECT_EQ(out.text, devservice::agent_reply("hi"));
  // More than one write shows that fragments went out as they arrived; a single write of the
  // finished reply would give the same text but fail here.
  EXPECT_GT(out.writes, 1);
  EXPECT_EQ(out.flushes, out.writes) << "every fragment is flushed at once";
}

TEST_F(BridgeCallTest, RawModeCopiesTheBytesUnchanged) {
  // Pieces cut mid-line and mid-character, a final line without a line feed.
  const std::vector<std::string> pieces{"data: {\"type\":\"text_d", "elta\",\"text\":\"\xE6\x97",
                                        "\xA5\"}\n\n: odd\r\n", "data: tail"};
  // The bytes E6 97 and A5 form one character split over two chunks. The tail has no line feed and
  // would be dropped by the event parser, so finding it in the output shows that raw mode copies
  // bytes without waiting for complete lines.
  script(event_stream(pieces));
  const auto raw = call(OutputMode::raw);
  ASSERT_TRUE(raw) << raw.error().message;
  // Raw mode has already handed everything to the output, so success carries an empty reply.
  EXPECT_EQ(*raw, "");
  std::string all;
  for (const auto& piece : pieces) all += piece;
  EXPECT_EQ(out.text, all);
  EXPECT_EQ(out.flushes, out.writes);
}

TEST_F(BridgeCallTest, RefusalsByStatus) {
  struct StatusCase {
    int status;
    std::string body;
    std::string message;
  };
  // The 502 case shows a body folded onto one line: the inner line feed becomes a space and the
  // last one disappears. The 500 case cuts 3000 characters down to 1024. An empty body still
  // leaves the colon and space in place.
  const StatusCase cases[] = {
      {401, "{}", "gateway rejected (401) — VKR may be revoked; ask your agent for a fresh CLI key"},
      {403, "", "gateway rejected (403) — VKR may be revoked; ask your agent for a fresh CLI key"},
      {429, "slow down", "gateway rate-limited; back off and retry"},
      {502, "bad gateway\nupstream down\n", "gateway returned 502: bad gateway upstream down"},
      {500, std::string(3000, 'e'), "gateway returned 500: " + std::string(1024, 'e')},
      {404, "", "gateway returned 404: "},
  };
  for (const StatusCase& test : cases) {
    script(Reply{.status = test.status, .body = test.body});
    // Both modes must give the same message, since the status is judged before the body is treated
    // as a stream.
    for (OutputMode mode : {OutputMode::buffered, OutputMode::raw}) {
      const auto result = call(mode);
      ASSERT_FALSE(result) << test.status;
      EXPECT_EQ(result.error().message, test.message);
    }
  }
  EXPECT_EQ(out.text, "") << "a refusal never reaches the output";
}

TEST_F(BridgeCallTest, TransportFailuresAreCallGateway) {
  script(Reply{.drop_before_status = true});
  auto dropped = call(OutputMode::raw);
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().message.starts_with("call gateway: ")) << dropped.error().message;

  const std::string origin = server->origin();
  // With the server stopped nothing listens at the saved origin, so this call fails to connect,
  // whereas the first one connected and lost the answer. Both happen before a status arrives and
  // share one prefix.
  server->stop();
  bundle.domain = origin + "/gateway";
  auto refused = call(OutputMode::buffered);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("call gateway: ")) << refused.error().message;
}

TEST_F(BridgeCallTest, SilenceHitsTheIdleLimitInEveryMode) {
  const std::string first = devservice::text_event("text_delta", "part");
  Reply stalled = event_stream({first, devservice::end_event()});
  stalled.chunks[1].first = 60s;  // the stand-in stops before this arrives
  script(stalled);
  // The other three limits are 30s, so only the 150ms idle limit can end these calls. The first
  // chunk arrives after 1ms and the silence is measured from there.
  const AskLimits limits{.whole_ask = 30s, .exchange = 30s, .idle = 150ms, .ceiling = 30s};

  auto raw = call(OutputMode::raw, limits);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message, "copy sse: idle timeout: no SSE data for 150ms");
  EXPECT_EQ(out.text, first) << "what arrived before the silence stays written";

  out.text.clear();
  auto streamed = call(OutputMode::stream, limits);
  ASSERT_FALSE(streamed);
  // The count is of reply text, not of stream bytes: "part" is 4 bytes, while the event that
  // carried it is longer.
  EXPECT_EQ(streamed.error().message, "read SSE: no data for 150ms (stream idle) — got 4 bytes so far");
  EXPECT_EQ(out.text, "part");
}

TEST_F(BridgeCallTest, CeilingAndWholeAskLimits) {
  // 400 lines at 5ms apart last about 2 seconds, well past the 100ms limits below. The steady
  // arrival keeps the 5s idle limit from firing, and since comment lines carry no reply text the
  // ceiling error reports 0 bytes.
  std::vector<std::string> trickle(400, ": still here\n");
  script(event_stream(trickle, 5ms));
  auto ceiling = call(OutputMode::buffered, {.whole_ask = 30s, .exchange = 30s, .idle = 5s, .ceiling = 100ms});
  ASSERT_FALSE(ceiling);
  EXPECT_EQ(ceiling.error().message, "read SSE: exceeded 100ms ceiling — got 0 bytes so far");

  auto whole = call(OutputMode::raw, {.whole_ask = 100ms, .exchange = 30s, .idle = 5s, .ceiling = 5s});
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message, "copy sse: context deadline exceeded");

  // No status ever comes, so the whole-ask limit runs out while the call is still waiting for the
  // head. That is reported as a failed call, not as a failed read of the stream.
  script(Reply{.stall_before_status = true});
  auto no_head = call(OutputMode::stream, {.whole_ask = 100ms, .exchange = 30s, .idle = 5s, .ceiling = 5s});
  ASSERT_FALSE(no_head);
  EXPECT_TRUE(no_head.error().message.starts_with("call gateway: ")) << no_head.error().message;
}

TEST_F(BridgeCallTest, BrokenBodiesFailByMode) {
  Reply dropped = event_stream({});
  dropped.headers = {{"Content-Type", "text/event-stream"}};
  // The run of colons is one comment line in the event stream: it makes the body longer without
  // adding reply text.
  dropped.body = devservice::text_event("text_delta", "half") + std::string(200, ':') + "\n";
  dropped.drop_after_status = true;
  script(dropped);
  auto raw = call(OutputMode::raw);
  ASSERT_FALSE(raw);
  EXPECT_TRUE(raw.error().message.starts_with("copy sse: ")) << raw.error().message;
  auto parsed = call(OutputMode::buffered);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().message.starts_with("read SSE: ")) << parsed.error().message;

  script(event_stream({"data: " + std::string(3 << 20, 'x') + "\n\n"}));
  auto long_line = call(OutputMode::buffered);
  ASSERT_FALSE(long_line);
  EXPECT_TRUE(long_line.error().message.starts_with("read SSE: line longer than")) << long_line.error().message;

  script(event_stream({devservice::text_event("text_delta", "a"), devservice::sse_event("boom", "error")}));
  // The raw call above left its bytes in the output, so they are cleared before the exact
  // comparison below.
  out.text.clear();
  auto error_event = call(OutputMode::stream);
  ASSERT_FALSE(error_event);
  EXPECT_EQ(error_event.error().message, "gateway error event: boom");
  EXPECT_EQ(out.text, "a");
}

TEST_F(BridgeCallTest, AStreamEndingWithoutFinalEventOrLineFeedKeepsWhatWasDispatched) {
  // The second event lacks the blank line that would dispatch it, so "x" is dropped. The missing
  // end event alone is no error.
  script(event_stream({devservice::text_event("text_delta", "done"), "data: {\"type\":\"text_delta\",\"text\":\"x\"}"}));
  auto reply = call(OutputMode::buffered);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, "done");
}

TEST_F(BridgeCallTest, RawWriteFailureIsCopySse) {
  out.fail_writes = true;
  auto raw = call(OutputMode::raw);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message, "copy sse: write: Broken pipe");
}

}  // namespace
}  // namespace tool::ask
