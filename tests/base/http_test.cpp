/*
 * Holds the blocking and the asynchronous HTTP exchange to one set of rules by running each case
 * through both. The fixture starts a local server that answers from scripts and logs what it
 * received, so tests can check both the reply and the bytes that were sent. Its exchange and
 * stream helpers hide which client is in use and return only when the transfer is over. Failures
 * come in two forms: an error when no head arrived, and a result with body_error set when the head
 * did arrive but the body was cut off.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <stop_token>
#include <thread>

#include "base/fiber.h"
#include "base/http_async.h"
#include "devservice/server.h"

namespace {

using namespace std::chrono_literals;
using base::http::Flow;
using base::http::Headers;
using base::http::Request;

enum class Exchange { blocking, asynchronous };

// Every case runs through both exchanges: the asynchronous one keeps every rule of the
// blocking one.
class HttpExchange : public ::testing::TestWithParam<Exchange> {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // A null client is what marks the blocking mode; both helpers below choose their path by it.
    if (GetParam() == Exchange::asynchronous) client = std::make_unique<base::http::AsyncClient>();
  }

  std::expected<base::http::Response, base::http::TransportError> exchange(const Request& request) {
    if (!client) return base::http::exchange(request);
    using Replied = std::expected<base::http::Response, base::http::TransportError>;
    // The test thread is not a fiber, so await blocks it until done is called with the reply. That
    // makes the asynchronous call look like the blocking one, and keeps the referenced request
    // alive until the client has finished.
    return base::fiber::await<Replied>([&](std::move_only_function<void(Replied)> done) {
      client->exchange(request, std::move(done));
    });
  }

  std::expected<base::http::StreamEnd, base::http::TransportError> stream(const Request& request,
                                                                          const base::http::StreamHandlers& handlers) {
    if (!client) return base::http::stream(request, handlers);
    using Ended = std::expected<base::http::StreamEnd, base::http::TransportError>;
    // In the asynchronous mode the handlers run while the test thread is blocked here. That is why
    // handlers in the tests can write to local variables without a lock, and why the tests may
    // read them once this returns.
    return base::fiber::await<Ended>([&](std::move_only_function<void(Ended)> done) {
      client->stream(request, handlers, std::move(done));
    });
  }

  Request get(const std::string& path, std::chrono::milliseconds limit = 5s) const {
    return Request{.method = "GET", .url = server->origin() + path, .headers = {}, .body = std::nullopt,
                   .time_limit = limit, .connect_limit = std::nullopt};
  }

  std::unique_ptr<devservice::Server> server;
  std::unique_ptr<base::http::AsyncClient> client;
};

// Becomes the last part of each test's name. GoogleTest accepts only letters, digits and
// underscores here, and the names must differ.
std::string exchange_name(const ::testing::TestParamInfo<Exchange>& tested) {
  return tested.param == Exchange::blocking ? "Blocking" : "Async";
}

INSTANTIATE_TEST_SUITE_P(BothExchanges, HttpExchange, ::testing::Values(Exchange::blocking, Exchange::asynchronous),
                         exchange_name);

TEST_P(HttpExchange, SendsMethodTargetHeadersAndBodyExactly) {
  // body is what the request holds and sent_body what the server must receive. They are kept apart
  // because a request without a body must arrive as an empty one.
  struct Case {
    const char* method;
    const char* target;
    Headers headers;
    std::optional<std::string> body;
    std::string sent_body;
  };
  // The rows look for changes a client might make unasked: dot segments and percent escapes in a
  // target must arrive as written, an empty header must not vanish, and headers must not be
  // sorted. The é in the PUT body is two bytes, so a length counted in characters would be wrong.
  const Case cases[] = {
      {"GET", "/echo", {{"Authorization", "Bearer t"}, {"X-Empty", ""}}, std::nullopt, ""},
      // Large enough that a client would usually ask for 100-continue.
      {"POST", "/echo", {{"X-B", "2"}, {"X-A", "1"}}, std::string(2 << 20, 'p'), std::string(2 << 20, 'p')},
      {"PUT", "/echo", {{"Content-Type", "text/plain"}}, std::string("{\"k\":\"\xc3\xa9\"}"), "{\"k\":\"\xc3\xa9\"}"},
      {"PATCH", "/echo", {}, std::nullopt, ""},
      {"DELETE", "/a/./b/../echo?q=%2F%20&x", {{"Accept", "*/*"}}, std::nullopt, ""},
  };
  // Only GET is scripted. For the other methods it is enough that some reply comes back, since the
  // checks are on what the server logged and not on the status.
  server->script("GET", "/echo", devservice::Script::always({.status = 200, .body = "ok"}));
  for (const auto& c : cases) {
    auto request = get(c.target);
    request.method = c.method;
    request.headers = c.headers;
    request.body = c.body;
    // The log grows over the whole loop. Comparing with the size before this request shows that it
    // was sent exactly once, with no retry or probe.
    auto before = server->requests().size();
    auto reply = exchange(request);
    ASSERT_TRUE(reply) << c.method << ": " << reply.error().message;

    auto log = server->requests();
    ASSERT_EQ(log.size(), before + 1) << c.method;
    const auto& seen = log.back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.body, c.sent_body) << c.method;

    // The caller's headers in their order, and nothing added beyond Host and the length.
    Headers own;
    for (const auto& header : seen.headers) {
      if (header.first == "Host") continue;
      // A length is checked when it was sent but not demanded. For a request without a body the
      // only value accepted is 0.
      if (header.first == "Content-Length") {
        EXPECT_EQ(header.second, std::to_string(c.sent_body.size())) << c.method;
        continue;
      }
      own.push_back(header);
    }
    EXPECT_EQ(own, c.headers) << c.method;
  }
}

TEST_P(HttpExchange, ReturnsStatusHeadersAndBodyOfTheReply) {
  // The explicit length of 4 keeps the NUL byte, which would otherwise end the literal after its
  // first letter. Together with 0xff it shows that a body is passed on as raw bytes, whatever the
  // charset in its header says.
  server->script("GET", "/r", devservice::Script::always({.status = 418,
                                                          .headers = {{"Content-Type", "text/plain; charset=latin1"},
                                                                      {"X-Twice", "a"},
                                                                      {"X-Twice", "b"}},
                                                          .body = std::string("t\0e\xff", 4)}));
  auto reply = exchange(get("/r"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 418);
  EXPECT_EQ(reply->body, std::string("t\0e\xff", 4));
  EXPECT_FALSE(reply->body_error);
  EXPECT_EQ(reply->content_type(), "text/plain; charset=latin1");
  // Names are matched without regard to case, and a repeated header answers with its first value.
  EXPECT_EQ(reply->header("x-twice"), "a");
  EXPECT_FALSE(reply->header("X-Absent"));
}

TEST_P(HttpExchange, RefusesUnsafeRequestsWithoutSending) {
  struct Case {
    const char* name;
    std::string url;
    std::string method;
    Headers headers;
    // Left empty, it matches any message, because every string starts with the empty string. Only
    // the rows about length pin down the wording.
    std::string_view message_start = "";
  };
  const std::string here = server->origin() + "/x";
  constexpr std::string_view kTooLong = "refused: the request is too long: its URL and headers are ";
  // Most rows aim at the running server, so a request that slipped through would show up in its
  // log. The CR LF row would add a header line of its own if it were sent. The last row spreads
  // 80,000 bytes over two values.
  const Case cases[] = {
      {"plain http to a remote host", "http://192.0.2.1/x", "GET", {}},
      {"websocket scheme", "ws://127.0.0.1:1/x", "GET", {}},
      {"CR LF in a value", here, "GET", {{"X-A", "v\r\nX-Injected: 1"}}},
      {"NUL in a value", here, "GET", {{"X-A", std::string("v\0w", 3)}}},
      {"tab in a value", here, "GET", {{"X-A", "v\tw"}}},
      {"DEL in a value", here, "GET", {{"X-A", "v\x7f"}}},
      {"colon in a name", here, "GET", {{"X-A: b", "c"}}},
      {"empty name", here, "GET", {{"", "c"}}},
      {"space in the method", here, "GET /y HTTP/1.1\r\n", {}},
      {"a URL of a mebibyte", here + "?q=" + std::string(1 << 20, 'q'), "GET", {}, kTooLong},
      {"headers past the bound", here, "GET", {{"X-A", std::string(40'000, 'a')}, {"X-B", std::string(40'000, 'b')}},
       kTooLong},
  };
  for (const auto& c : cases) {
    Request request{.method = c.method, .url = c.url, .headers = c.headers, .body = std::nullopt,
                    .time_limit = 1s, .connect_limit = std::nullopt};
    auto reply = exchange(request);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_FALSE(reply.error().message.empty()) << c.name;
    EXPECT_TRUE(reply.error().message.starts_with(c.message_start)) << reply.error().message.substr(0, 200);
    for (const auto& [name, value] : c.headers) {
      // Header values can be credentials, so an error message must not repeat them. Empty values
      // are skipped because find reports an empty string at position 0, which would look like a
      // leak.
      if (!value.empty()) {
        EXPECT_EQ(reply.error().message.find(value), std::string::npos) << "value leaked: " << c.name;
      }
    }
  }
  EXPECT_TRUE(server->requests().empty());
}

// The target is scripted to answer 200, so a client that followed the redirect would return that
// status and leave two requests in the log.
TEST_P(HttpExchange, ReturnsRedirectsAsTheyAre) {
  server->script("GET", "/moved", devservice::Script::always({.status = 302, .headers = {{"Location", "/target"}}}));
  server->script("GET", "/target", devservice::Script::always({.status = 200, .body = "followed"}));
  auto reply = exchange(get("/moved"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(reply->header("Location"), "/target");
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_P(HttpExchange, ConnectionRefusedIsATransportError) {
  // Starting a server and stopping it again yields an address on which nothing listens any more.
  // The origin is copied out first because the server object is destroyed before the request is
  // made.
  auto closed = devservice::Server::start();
  ASSERT_TRUE(closed) << closed.error();
  const std::string origin = (*closed)->origin();
  (*closed)->stop();
  closed->reset();
  auto reply = exchange(Request{.method = "GET", .url = origin + "/x", .headers = {}, .body = {},
                                            .time_limit = 2s, .connect_limit = 1s});
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().message.find("connect"), std::string::npos) << reply.error().message;
}

// Where the failure falls decides what the caller learns: before the head nothing,
// after it the status and headers with the body's error.
TEST_P(HttpExchange, TellsFailuresBeforeTheHeadFromBodyFailures) {
  struct Case {
    const char* name;
    devservice::Reply reply;
    bool head_arrives;
  };
  const Case cases[] = {
      {"stall before status", {.status = 200, .body = "never", .stall_before_status = true}, false},
      {"drop before status", {.status = 200, .body = "never", .drop_before_status = true}, false},
      {"stall after status", {.status = 200, .body = "never", .stall_after_status = true}, true},
      {"drop after status", {.status = 503, .body = std::string(4096, 'b'), .drop_after_status = true}, true},
  };
  for (const auto& c : cases) {
    // c refers into the array itself, so subtracting the array's start gives the row's index. Each
    // row gets a path of its own, /case/0 to /case/3, and no script replaces another.
    const std::string path = std::string("/case/") + std::to_string(&c - cases);
    server->script("GET", path, devservice::Script::always(c.reply));
    // A stalled reply ends only through the time limit, so those rows use a short one. A dropped
    // connection ends by itself, and 10 seconds is merely an upper bound there.
    const auto limit = c.reply.stall_before_status || c.reply.stall_after_status ? 300ms : 10'000ms;
    auto reply = exchange(get(path, limit));
    if (!c.head_arrives) {
      EXPECT_FALSE(reply) << c.name;
      continue;
    }
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
    EXPECT_EQ(reply->status, c.reply.status) << c.name;
    // The cut-off body does not turn the reply into an error: the status, 503 in the drop case,
    // stays readable beside body_error.
    ASSERT_TRUE(reply->body_error) << c.name;
    EXPECT_FALSE(reply->body_error->empty()) << c.name;
  }
}

TEST_P(HttpExchange, IgnoresEnvironmentProxiesForLoopback) {
  server->script("GET", "/direct", devservice::Script::always({.status = 200, .body = "direct"}));
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  // Nothing is expected to listen on port 1, so an exchange that obeyed one of these variables
  // would fail instead of returning the body.
  for (const char* name : names) ::setenv(name, "http://127.0.0.1:1", 1);
  auto reply = exchange(get("/direct"));
  // Unset before the first assertion, because a failed ASSERT leaves the function at once and the
  // variables would then reach later tests in the same process.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->body, "direct");
}

TEST_P(HttpExchange, StreamsTheHeadThenBodyPiecesInOrder) {
  server->script("GET", "/stream", devservice::Script::always({.status = 200,
                                                               .headers = {{"Content-Type", "text/event-stream"}},
                                                               .body = "a",
                                                               .chunks = {{5ms, "b"}, {5ms, "c"}, {5ms, "d"}}}));
  std::vector<std::string> events;
  std::string body;
  base::http::StreamHandlers handlers{
      .on_head = [&](const base::http::Head& head) {
        events.push_back("head " + std::to_string(head.status) + " " + std::string(head.content_type()));
        return Flow::Continue;
      },
      .on_body = [&](std::string_view bytes) {
        // Adds one entry for the first piece only, since the network may join or split pieces and
        // their number is not fixed. If a piece came before the head, events would still be empty,
        // nothing would be added here, and the comparison below would fail.
        if (events.size() == 1) events.emplace_back("body");
        body.append(bytes);
        return Flow::Continue;
      }};
  auto end = stream(get("/stream"), handlers);
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/event-stream", "body"}));
  EXPECT_EQ(body, "abcd");
  EXPECT_FALSE(end->stopped);
  EXPECT_FALSE(end->body_error);
}

TEST_P(HttpExchange, StreamHandlersCanStop) {
  // The second piece comes long after the time limit: only a transfer that hands the
  // first piece over as it arrives and then stops ends without a body error.
  server->script("GET", "/slow", devservice::Script::always({.status = 200, .body = "first",
                                                             .chunks = {{10s, "second"}}}));
  server->script("GET", "/head", devservice::Script::always({.status = 403, .body = "unwanted"}));

  std::string body;
  // The 2s limit lies well before the second piece at 10s. An empty on_head is allowed and lets
  // the transfer go on.
  auto stopped_in_body = stream(get("/slow", 2s), {.on_head = {}, .on_body = [&](std::string_view bytes) {
                                                                 body.append(bytes);
                                                                 return Flow::Stop;
                                                               }});
  ASSERT_TRUE(stopped_in_body) << stopped_in_body.error().message;
  EXPECT_TRUE(stopped_in_body->stopped);
  // GoogleTest evaluates the streamed text only when the check fails, which is just when
  // body_error holds a value, so the dereference is never made on an empty optional.
  EXPECT_FALSE(stopped_in_body->body_error) << *stopped_in_body->body_error;
  EXPECT_EQ(body, "first");

  // The string is shared with the first half of the test and must be emptied, or the final check
  // would see its bytes.
  body.clear();
  auto stopped_at_head = stream(get("/head"), {.on_head = [](const auto&) { return Flow::Stop; },
                                                           .on_body = [&](std::string_view bytes) {
                                                             body.append(bytes);
                                                             return Flow::Continue;
                                                           }});
  ASSERT_TRUE(stopped_at_head) << stopped_at_head.error().message;
  EXPECT_TRUE(stopped_at_head->stopped);
  // Stopping at the head still returns the status, while no byte of the body reaches on_body.
  EXPECT_EQ(stopped_at_head->status, 403);
  EXPECT_EQ(body, "");
}

TEST_P(HttpExchange, AStopFromAnotherThreadEndsASilentTransfer) {
  server->script("GET", "/quiet", devservice::Script::always({.status = 200, .body = "first",
                                                              .chunks = {{30s, "late"}}}));
  server->script("GET", "/mute", devservice::Script::always({.status = 200, .body = "", .stall_before_status = true}));

  // In /quiet the head and one piece arrive before the silence; in /mute nothing arrives. The same
  // stop is therefore a normal end marked stopped in one case and an error in the other.
  for (const std::string path : {"/quiet", "/mute"}) {
    std::stop_source stop;
    Request request = get(path, 30s);
    request.stop = stop.get_token();
    // The pause of 200ms gives the transfer time to reach its silent phase. The thread is declared
    // after the stop source it refers to, so at the end of the loop body it is joined before the
    // source is destroyed.
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto end = stream(request, {});
    // Both the time limit and the late piece are 30s away, so finishing within 5s can only be the
    // work of the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << path;
    if (path == "/quiet") {
      ASSERT_TRUE(end) << end.error().message;
      EXPECT_TRUE(end->stopped);
      EXPECT_FALSE(end->body_error) << *end->body_error;
    } else {
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error().message, "stopped before the reply arrived");
    }
  }
}

}  // namespace

namespace {

// A source that hands over `content` in pieces of at most `piece` bytes, and then fails
// or runs short when told to.
base::http::BodySource source_of(std::shared_ptr<std::string> content, std::size_t piece, std::size_t declared,
                                 std::optional<std::size_t> fail_at = std::nullopt) {
  // The position sits behind a shared pointer because the lambda cannot change its own captures.
  // Copies of the source share it too, so a source delivers its content once and does not start
  // again.
  auto at = std::make_shared<std::size_t>(0);
  return {.size = declared, .read = [=](char* buffer, std::size_t capacity) -> std::expected<std::size_t, std::string> {
            // Checked before the read, so bytes up to the limit still go out. With fail_at at 8192
            // and reads of 4096, two reads succeed and the third fails.
            if (fail_at && *at >= *fail_at) return std::unexpected(std::string("disk gone"));
            // The smallest of the buffer, the piece size and what is left. At the end of the
            // content this is 0, which tells the reader that nothing more will come.
            const std::size_t n = std::min({capacity, piece, content->size() - *at});
            std::memcpy(buffer, content->data() + *at, n);
            *at += n;
            return n;
          }};
}

TEST_P(HttpExchange, ABodySourceIsSentAsItIsRead) {
  server->script("POST", "/up", devservice::Script::always({.status = 200, .body = "ok"}));
  // The 3 extra bytes make the size 5,242,883, so pieces of 1000 do not fit evenly and the last
  // one must be sent short.
  auto content = std::make_shared<std::string>(5 * 1024 * 1024 + 3, 'q');
  auto request = get("/up");
  request.method = "POST";
  request.body_source = source_of(content, 1000, content->size());
  auto reply = exchange(request);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->body, "ok");
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of body.
  EXPECT_TRUE(server->requests().back().body == *content);

  struct Case {
    base::http::BodySource source;
    std::string error;
  };
  // The first source fails partway with its own message, which must be passed on. The second
  // declares 100 bytes but holds 5, and the message has to name both numbers, since the declared
  // length can no longer be met.
  const std::vector<Case> failures = {
      {source_of(content, 4096, content->size(), 8192), "request body: disk gone"},
      {source_of(std::make_shared<std::string>("short"), 4096, 100), "request body: the body ended after 5 of 100 bytes"},
  };
  for (const auto& c : failures) {
    request.body_source = c.source;
    auto failed = exchange(request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, c.error);
  }
  // A body and a body source together are expected to be refused, and so is a source on a GET. The
  // body is reset in between so that the second check has only the source left.
  request.body = "both";
  EXPECT_FALSE(exchange(request));
  request.body.reset();
  request.method = "GET";
  EXPECT_FALSE(exchange(request));
}

}  // namespace
