/*
 * Runs a real server on a loopback port and checks its behaviour from the outside, over raw
 * sockets. The fixture starts a new server for its tests, which then register scripts, handlers or
 * websocket handlers, send literal request text through a RawClient and compare the reply bytes or
 * the server's request log. Two time limits divide the work: patience bounds waits for something
 * that should come, and quiet_period is how long a test listens to show that nothing more does.
 * The lifecycle test manages its own servers instead of using the fixture.
 */
#include "devservice/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "raw_client_support.h"

namespace devservice {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using namespace devservice::test_support;

// Long enough to see that nothing more arrives.
constexpr milliseconds quiet_period(150);

// The blank line follows extra_headers directly, so whatever is passed there must end with its own
// CRLF, as in "Connection: close\r\n".
std::string get(std::string_view target, std::string_view extra_headers = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n{}\r\n", target, extra_headers);
}

class ServerTest : public ::testing::Test {
 protected:
  // FailureModesStopWhereScripted also calls this directly; the assignment then destroys the
  // previous server and its log.
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }

  RawClient connect() {
    auto client = RawClient::connect(server->port());
    EXPECT_TRUE(client) << "connection refused";
    return std::move(*client);
  }

  // Uses a new connection for the request and closes it on return, so calls share nothing but the
  // server.
  std::optional<RawResponse> exchange(std::string_view request) {
    RawClient client = connect();
    client.send(request);
    return client.read_response(patience);
  }

  std::unique_ptr<Server> server;
};

// Compares names with exact case, unlike the client's own lookup, so a Content-Length added by the
// server must be spelled just so.
const std::string* find(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

TEST_F(ServerTest, ScriptedRepliesGoOutByteExact) {
  struct Case {
    const char* name;
    Reply reply;
    std::string body;                     // as the client decodes it
    std::optional<std::string> length;    // Content-Length on the wire, if any
    bool closes;                          // the server ends the connection after it
  };
  // None of this is valid UTF-8: 0xff and 0xfe cannot occur in it, and 0xc3 needs a continuation
  // byte where "(" stands. A server that treated bodies as text would alter or reject it.
  const std::string bad_utf8 = "ok \xff\xfe \xc3(";
  // The rows cover the ways a reply's end can be marked. Body and chunks add up, so "ab" followed
  // by the chunk "cd" must decode to "abcd", whether chunked or ended by the close.
  const std::vector<Case> cases = {
      {"raw bytes, length added", {.status = 201, .headers = {{"X-B", "2"}, {"x-a", "1"}}, .body = bad_utf8},
       bad_utf8, std::to_string(bad_utf8.size()), false},
      {"given length kept", {.headers = {{"Content-Length", "3"}}, .body = "abc"}, "abc", "3", false},
      {"chunked", {.headers = {{"Transfer-Encoding", "chunked"}}, .body = "ab", .chunks = {{milliseconds(0), "cd"}}},
       "abcd", std::nullopt, false},
      {"close-delimited", {.body = "ab", .chunks = {{milliseconds(0), "cd"}}, .close_delimited = true}, "abcd",
       std::nullopt, true},
      {"no body status", {.status = 204}, "", std::nullopt, false},
      {"connection close", {.headers = {{"Connection", "close"}}, .body = "x"}, "x", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripting the same route again replaces the reply of the previous row.
    server->script("GET", "/r", Script::always(c.reply));
    RawClient client = connect();
    client.send(get("/r"));
    auto response = client.read_response(patience);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.reply.status);
    EXPECT_EQ(response->body, c.body);
    const std::string* length = find(response->headers, "Content-Length");
    // Comparing optionals also catches a Content-Length that should not be there, as in the
    // chunked and 204 rows.
    EXPECT_EQ(length ? std::optional(*length) : std::nullopt, c.length);
    // Scripted headers come first, in the scripted order and case.
    for (std::size_t i = 0; i < c.reply.headers.size(); ++i)
      EXPECT_EQ(response->headers.at(i), c.reply.headers[i]);
    // An empty result shows that no stray bytes follow the reply. A connection meant to stay open
    // is watched for quiet_period; one meant to close gets the full patience, and returns as soon
    // as it does.
    EXPECT_EQ(client.read_until_closed(c.closes ? patience : quiet_period), "");
    EXPECT_EQ(client.closed(), c.closes);
  }
}

TEST_F(ServerTest, ScriptAnswersInTurnThenRepeatsTheLast) {
  // The 2 makes the first reply serve two requests. The third gets B, and the fourth, past the end
  // of the script, gets B again.
  server->script("POST", "/ai/token", Script{}.then(Reply{.status = 401, .body = "A"}, 2).then(Reply{.body = "B"}));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto response = exchange("POST /ai/token HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(response);
    seen.push_back(fmt::format("{} {}", response->status, response->body));
  }
  EXPECT_THAT(seen, ElementsAre("401 A", "401 A", "200 B", "200 B"));
}

TEST_F(ServerTest, RoutesMatchMethodAndPathAndPreferScripts) {
  // Method, target and body are joined in the reply so that one comparison shows all that the
  // handler received. The target keeps its query, though the route is matched on the path.
  server->handle("POST", "/echo", [](const RecordedRequest& request) {
    return Reply{.status = 202, .body = request.method + " " + request.target + " " + request.body};
  });
  // The return type is spelled out because a lambda that does nothing but throw would be deduced
  // as returning void.
  server->handle("GET", "/throws", [](const RecordedRequest&) -> Reply { throw std::runtime_error("boom"); });
  server->handle("GET", "/both", [](const RecordedRequest&) { return Reply{.body = "handler"}; });
  server->script("GET", "/both", Script::always(Reply{.body = "script"}));
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // /echo is registered for POST alone, so a GET there gets the same 404 as an unknown path. In
  // the chunked row the pieces of 3 and 2 bytes must reach the handler joined as "abcde".
  const std::vector<Case> cases = {
      {"POST /echo?x=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", 202, "POST /echo?x=1 hi"},
      {get("/echo"), 404, R"({"error":"no route"})"},
      {get("/nowhere"), 404, R"({"error":"no route"})"},
      {get("/throws"), 500, R"({"error":"handler failed"})"},
      {get("/both"), 200, "script"},
      {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 202, "POST /echo abcde"},
      {"NOT HTTP\r\n\r\n", 400, R"({"error":"bad request"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto response = exchange(c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(ServerTest, LogKeepsRequestsAsReceived) {
  const std::string body = "{\"a\":\"\xff\"}";
  RawClient client = connect();
  // The percent escapes, the repeated X-Zeta and the lower-case header name would all change if
  // the log decoded, merged or normalised what it stores.
  client.send(fmt::format(
      "PUT /ai/api/x%2Fy?q=a%20b&z=%41 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zeta: 1\r\nauthorization: Bearer t\r\n"
      "X-Zeta: 2\r\nContent-Length: {}\r\n\r\n{}",
      body.size(), body));
  // No route exists for this request, so the log has to include requests that go unanswered by any
  // script or handler.
  ASSERT_TRUE(client.read_response(patience));
  // A body sent only once the server agrees to take it.
  client.send("POST /upload HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // Reading the interim reply here also removes it from the client's buffer; read_response() would
  // otherwise return the 100 as a reply of its own.
  EXPECT_THAT(client.read_until("\r\n\r\n", patience), HasSubstr("HTTP/1.1 100 Continue\r\n"));
  client.send("data");
  ASSERT_TRUE(client.read_response(patience));

  const auto log = server->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "PUT");
  EXPECT_EQ(log[0].target, "/ai/api/x%2Fy?q=a%20b&z=%41");
  EXPECT_THAT(log[0].headers, ElementsAre(Pair("Host", "127.0.0.1"), Pair("X-Zeta", "1"),
                                          Pair("authorization", "Bearer t"), Pair("X-Zeta", "2"),
                                          Pair("Content-Length", std::to_string(body.size()))));
  EXPECT_EQ(log[0].body, body);
  EXPECT_EQ(log[1].body, "data");
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  server->script("GET", "/n", Script{}.then(Reply{.body = "one"}).then(Reply{.body = "two"}));
  RawClient client = connect();
  // The second request is pipelined behind the first.
  client.send(get("/n") + get("/n"));
  // Both replies may arrive in one read; the first call then leaves the second reply in the
  // client's buffer.
  auto first = client.read_response(patience);
  auto second = client.read_response(patience);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "one");
  EXPECT_EQ(second->body, "two");
  // The script is used up by now and repeats its last reply; what matters here is that the request
  // header makes the server close afterwards.
  client.send(get("/n", "Connection: close\r\n"));
  auto third = client.read_response(patience);
  ASSERT_TRUE(third);
  EXPECT_EQ(client.read_until_closed(patience), "");
  EXPECT_TRUE(client.closed());
}

TEST_F(ServerTest, FailureModesStopWhereScripted) {
  struct Case {
    const char* name;
    Reply reply;
    std::string before_stop;  // all the client gets while the server runs
    bool closed_before_stop;
  };
  // The reply promises 10 bytes. A stall after the status sends none of them, while a drop after
  // the status sends the first five, "01234", and closes.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  const std::vector<Case> cases = {
      {"stall before status", {.body = "0123456789", .stall_before_status = true}, "", false},
      {"stall after status", {.body = "0123456789", .stall_after_status = true}, head, false},
      {"drop before status", {.body = "0123456789", .drop_before_status = true}, "", true},
      {"drop after status", {.body = "0123456789", .drop_after_status = true}, head + "01234", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row keeps the log to one request and replaces the one stopped by the
    // row before.
    SetUp();
    server->script("GET", "/f", Script::always(c.reply));
    RawClient client = connect();
    client.send(get("/f"));
    // A drop is read up to the close. A stall has no close to wait for, so reading ends at the
    // blank line or after quiet_period, and the read_some() below catches body bytes that should
    // have been held back.
    std::string got = c.closed_before_stop ? client.read_until_closed(patience) : client.read_until("\r\n\r\n", quiet_period);
    got += client.read_some(quiet_period);
    EXPECT_EQ(got, c.before_stop);
    EXPECT_EQ(client.closed(), c.closed_before_stop);
    server->stop();
    // stop() has to end a stalled connection too, without sending the rest of the reply.
    EXPECT_EQ(client.read_until_closed(patience), "");
    EXPECT_TRUE(client.closed());
    // The request is logged even though its reply was never completed, and the log can still be
    // read after stop().
    EXPECT_EQ(server->requests().size(), 1u);
  }
}

TEST_F(ServerTest, StreamArrivesInPiecesAfterTheirDelays) {
  // The first piece is due after the 50 ms delay and the second 400 ms behind it, a gap wide
  // enough to see them arrive apart.
  server->script("GET", "/events",
                 Script::always(Reply{.headers = {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}},
                                      .delay = milliseconds(50),
                                      .chunks = {{milliseconds(0), "data: a\n\n"}, {milliseconds(400), "data: b\n\n"}}}));
  RawClient client = connect();
  client.send(get("/events"));
  EXPECT_EQ(client.read_some(milliseconds(10)), "");  // the reply waits for its delay
  const std::string first = client.read_until("data: a\n\n", patience);
  EXPECT_THAT(first, HasSubstr("Content-Type: text/event-stream\r\n"));
  EXPECT_THAT(first, Not(HasSubstr("data: b")));
  // The 9 is the length of "data: b\n\n" in hex. The text starts at that size line, so the
  // previous read must already have taken the CRLF that ends the first chunk.
  EXPECT_EQ(client.read_until("0\r\n\r\n", patience), "9\r\ndata: b\n\n\r\n0\r\n\r\n");
}

TEST_F(ServerTest, ListensOnLoopbackOnly) {
  // 127.0.0.2 is loopback too, so only a 127.0.0.1 binding refuses it.
  EXPECT_FALSE(RawClient::connect(server->port(), "127.0.0.2"));
  EXPECT_EQ(server->origin(), fmt::format("http://127.0.0.1:{}", server->port()));
  // Asking for the port in use has to come back as an error value, not as a second server sharing
  // it.
  auto second = Server::start(server->port());
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), HasSubstr("cannot listen on 127.0.0.1"));
}

TEST(ServerLifecycle, StartsAndStopsManyTimesWithOpenConnections) {
  // Odd rounds call stop() while both clients are connected. On even rounds the clients, declared
  // after the server, are destroyed first and its destructor runs last.
  for (int i = 0; i < 100; ++i) {
    auto server = Server::start();
    ASSERT_TRUE(server);
    (*server)->script("GET", "/s", Script::always(Reply{.stall_before_status = true}));
    auto idle = RawClient::connect((*server)->port());
    auto stalled = RawClient::connect((*server)->port());
    ASSERT_TRUE(idle && stalled);
    // Nothing waits for the request to be taken up, so shutdown may meet it at any stage.
    stalled->send(get("/s"));
    if (i % 2) (*server)->stop();  // the others are stopped by the destructor
  }
}

TEST_F(ServerTest, WebsocketHandlerTalksAndIsLogged) {
  // Shared with the handler, which may outlive this body when a check fails.
  auto peer_code = std::make_shared<std::promise<std::optional<std::uint16_t>>>();
  server->handle_websocket("/gateway/bridge", [peer_code](WebsocketSession& session) {
    // Greets with the upgrade target, then echoes until receive() comes back empty, which happens
    // once the client closes; the peer's code is read after that.
    session.send({.binary = false, .data = session.upgrade().target});
    while (auto message = session.receive()) session.send(*message);
    peer_code->set_value(session.peer_close_code());
  });
  RawClient client = connect();
  ASSERT_TRUE(client.upgrade("/gateway/bridge?token=a%2Bb"));
  auto greeting = client.read_frame(patience);
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->payload, "/gateway/bridge?token=a%2Bb");

  // The explicit length is needed because the data starts with a zero byte, which would end a C
  // string at once.
  const std::string binary("\x00\xff\x01", 3);
  // Longer than 125 bytes, so it needs the 16-bit length form in both directions.
  const std::string long_text(300, 'x');
  for (auto [opcode, payload] : {std::pair{1, std::string("hi")}, std::pair{2, binary}, std::pair{1, long_text}}) {
    ASSERT_TRUE(client.send_frame(opcode, payload));
    auto echo = client.read_frame(patience);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->opcode, opcode);
    EXPECT_EQ(echo->payload, payload);
  }
  client.send_frame(8, close_payload(4001));
  auto close = client.read_frame(patience);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->opcode, 8);
  client.shutdown_sending();
  // The promise keeps its value, so it does not matter whether the handler finished before this
  // line. get() waits until it has.
  auto code = peer_code->get_future();
  EXPECT_EQ(code.get(), std::optional<std::uint16_t>(4001));

  const auto log = server->requests();
  // One entry for the whole session: the upgrade request is logged, the messages are not.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/gateway/bridge?token=a%2Bb");
  EXPECT_THAT(log[0].headers, ::testing::Contains(Pair("Upgrade", "websocket")));
}

TEST_F(ServerTest, WebsocketClosesWhenTheHandlerReturns) {
  server->handle_websocket("/live", [](WebsocketSession& session) { session.close(4003, "gone"); });
  server->handle_websocket("/done", [](WebsocketSession& session) { session.send({.binary = false, .data = "bye"}); });
  server->handle_websocket("/throws", [](WebsocketSession&) { throw std::runtime_error("boom"); });
  struct Case {
    const char* target;
    std::vector<std::string> texts;
    std::uint16_t code;
  };
  // The codes cover the three ways a handler can end: 4003 is its own choice, a plain return gives
  // 1000 for a normal closure, and an exception gives 1011 for an internal error.
  for (const auto& c : {Case{"/live", {}, 4003}, Case{"/done", {"bye"}, 1000}, Case{"/throws", {}, 1011}}) {
    SCOPED_TRACE(c.target);
    RawClient client = connect();
    ASSERT_TRUE(client.upgrade(c.target));
    std::vector<std::string> texts;
    std::optional<Frame> frame;
    while ((frame = client.read_frame(patience)) && frame->opcode != 8) texts.push_back(frame->payload);
    // The loop also ends when no frame comes in time; this tells that apart from a close frame.
    ASSERT_TRUE(frame);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(close_code_of(*frame), c.code);
  }
}

TEST_F(ServerTest, UpgradeWithoutWebsocketRouteIsPlainHttp) {
  RawClient client = connect();
  // upgrade() is true for a 101 alone, so an ordinary error reply makes it false.
  EXPECT_FALSE(client.upgrade("/nowhere"));
}

TEST_F(ServerTest, StopEndsWebsocketHandlersAndConnections) {
  auto receive_ended = std::make_shared<std::promise<bool>>();
  auto handler_started = std::make_shared<std::promise<void>>();
  server->handle_websocket("/wait", [=](WebsocketSession& session) {
    handler_started->set_value();
    const bool got_message = session.receive().has_value();
    // After stop() a pending receive() must return empty, the session must count as closed and a
    // further send must be refused. The three are folded into one flag because the handler reports
    // through a promise.
    receive_ended->set_value(!got_message && !session.is_open() && !session.send({.binary = false, .data = "late"}));
  });
  RawClient client = connect();
  ASSERT_TRUE(client.upgrade("/wait"));
  // Without this wait stop() could come before the handler has started, and the test would not
  // show that a running one is ended.
  handler_started->get_future().wait();
  server->stop();
  EXPECT_TRUE(receive_ended->get_future().get());
  // The connection ends without a close frame or any other byte.
  EXPECT_EQ(client.read_until_closed(patience), "");
  EXPECT_TRUE(client.closed());
}

}  // namespace
}  // namespace devservice
