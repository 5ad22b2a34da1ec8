/*
 * Sends requests with ChatHttp to a scripted local server and checks which JSON value or
 * ChatHttpError comes back. SetUp starts the server and publishes its origin in an environment
 * variable, so it must run before a ChatHttp sends anything. Request paths reach the server with
 * "/ai" in front, which is why scripts are registered under that prefix. The server also records
 * what it received, and the later tests compare this with what should, or should not, have been
 * sent.
 */
#include "app/identity/chat_http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include "devservice/server.h"

namespace app::identity {
namespace {

using namespace std::chrono_literals;
using app::identity::ChatHttp;
using app::identity::ChatHttpError;
using devservice::Reply;
using nlohmann::json;

// Error texts are searched for this value, so it must not occur in any scripted body.
constexpr const char* kToken = "tok-5ecret";

// Counts whole pieces, so with a multi-byte piece `times` is a number of characters, not bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

class ChatHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devservice::Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ::setenv("KESTRELON_DEV_SERVICE", server->origin().c_str(), 1);
  }
  // The variable belongs to the whole process and would otherwise point later tests at a stopped
  // server.
  void TearDown() override { ::unsetenv("KESTRELON_DEV_SERVICE"); }

  // Held by pointer so that a test can stop and drop the server before its own end.
  std::unique_ptr<devservice::Server> server;
};

// A detail that holds transport wording is checked by kind and start only.
struct Starts {
  // The kind must match in full. An empty prefix accepts any detail, but the record must still
  // have one.
  std::string_view kind;
  std::string prefix;
};
using Outcome = std::variant<json, ChatHttpError, Starts>;

TEST_F(ChatHttpTest, AppliesTheStatusRules) {
  struct Case {
    const char* name;
    Reply reply;
    // The alternative chosen sets the check: a json value means success with that value, a
    // ChatHttpError must be equal as a whole, and Starts compares the kind and the beginning of
    // the detail.
    Outcome outcome;
  };
  const std::string json_type = "application/json";
  // The point of failure decides the kind. Before the status line it is "network"; after a 2xx
  // status an unreadable body is "parse"; after a 500 it stays "server" with an empty detail.
  // Server details are cut by characters: 600 three-byte signs become 512 signs, or 1536 bytes.
  // Bad bytes inside a string become U+FFFD, and the cut sequence e2 82 gives one mark, not two.
  const Case cases[] = {
      {"object", {.status = 200, .body = R"({"id":"t1","n":[1,2]})"}, json{{"id", "t1"}, {"n", {1, 2}}}},
      {"null literal", {.status = 200, .body = "null"}, json(nullptr)},
      {"201 counts as success", {.status = 201, .body = "[]"}, json::array()},
      {"a declared charset changes no byte",
       {.status = 200, .headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}}, .body = "\"caf\xc3\xa9\""},
       json("caf\xc3\xa9")},
      {"latin1 bytes are read as UTF-8 all the same",
       {.status = 200, .headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}}, .body = "\"caf\xe9\""},
       json("caf\xef\xbf\xbd")},
      {"one bad byte in a string costs one mark", {.status = 200, .body = R"({"t":["a)" "\xff" R"(b","ok"]})"},
       json{{"t", {"a\xef\xbf\xbd" "b", "ok"}}}},
      {"a cut sequence is one mark", {.status = 200, .body = "\"\xe2\x82\"" },
       json("\xef\xbf\xbd")},
      {"a bad byte outside a string is no JSON", {.status = 200, .body = "[1,\xff]"},
       Starts{"parse", "[json.exception.parse_error"}},
      {"empty 2xx body", {.status = 200, .body = ""}, Starts{"parse", "[json.exception.parse_error"}},
      {"long non-JSON", {.status = 200, .body = repeat("x", 5000)},
       Starts{"parse", "[json.exception.parse_error"}},
      {"nesting too deep", {.status = 200, .body = repeat("[", 300) + repeat("]", 300)},
       ChatHttpError::parse("JSON nested deeper than 256 levels; body=" + repeat("[", 300) + repeat("]", 300))},
      {"401 whatever the body", {.status = 401, .body = R"({"ok":true})"}, ChatHttpError::auth_required()},
      {"404 long body", {.status = 404, .body = repeat("n", 2000)}, ChatHttpError::server(404, repeat("n", 512))},
      {"404 short body", {.status = 404, .body = repeat("s", 100)}, ChatHttpError::server(404, repeat("s", 100))},
      {"multi-byte cut", {.status = 502, .body = repeat("\xe2\x82\xac", 600)},
       ChatHttpError::server(502, repeat("\xe2\x82\xac", 512))},
      {"302 is not followed", {.status = 302, .headers = {{"Location", "/ai/elsewhere"}}, .body = "moved"},
       ChatHttpError::server(302, "moved")},
      {"500 body unreadable", {.status = 500, .body = repeat("e", 4096), .drop_after_status = true},
       ChatHttpError::server(500, "")},
      {"2xx body unreadable", {.status = 200, .body = repeat("{", 4096), .drop_after_status = true},
       Starts{"parse", "read body: "}},
      {"2xx body stalls", {.status = 200, .body = "{}", .stall_after_status = true}, Starts{"parse", "read body: "}},
      {"no head in time", {.status = 200, .body = "{}", .stall_before_status = true}, Starts{"network", ""}},
      {"dropped before head", {.status = 200, .drop_before_status = true}, Starts{"network", ""}},
  };
  for (const auto& c : cases) {
    // The row's index makes the path unique, so no row can be answered by another row's script.
    const std::string path = "/api/case/" + std::to_string(&c - cases);
    server->script("GET", "/ai" + path, devservice::Script::always(c.reply));
    // Only the stalls wait for the time limit; the rest get room to spare.
    const auto limit = c.reply.stall_before_status || c.reply.stall_after_status ? 300ms : 10'000ms;
    auto result = ChatHttp(kToken, limit).request("GET", path);

    if (const auto* value = std::get_if<json>(&c.outcome)) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().text();
      EXPECT_EQ(*result, *value) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name << ": " << result->dump();
    // The token must not show up in any error, whatever its kind.
    EXPECT_EQ(result.error().text().find(kToken), std::string::npos) << c.name;
    if (const auto* error = std::get_if<ChatHttpError>(&c.outcome)) {
      EXPECT_EQ(result.error(), *error) << c.name << ": " << result.error().text();
      continue;
    }
    const auto& starts = std::get<Starts>(c.outcome);
    EXPECT_EQ(result.error().kind(), starts.kind) << c.name << ": " << result.error().text();
    const auto record = result.error().to_json();
    // Must stop here when the key is missing, since reading an absent key of a const json object
    // is undefined.
    ASSERT_TRUE(record.contains("detail")) << c.name;
    EXPECT_TRUE(record["detail"].get<std::string>().starts_with(starts.prefix)) << c.name << ": " << record.dump();
  }
}

TEST_F(ChatHttpTest, ParseDetailCarriesTheFirst1024CharactersOfTheBody) {
  struct Case {
    std::string body;
    std::string after_marker;
  };
  // The limit counts characters: 2000 two-byte letters are cut to 1024 letters, which is 2048
  // bytes. An empty body still leaves the marker, with nothing after it.
  const Case cases[] = {
      {"", ""},
      {repeat("x", 5000), repeat("x", 1024)},
      {repeat("\xc3\xa9", 2000), repeat("\xc3\xa9", 1024)},
      {"not json", "not json"},
  };
  server->script("GET", "/ai/api/p", devservice::Script::always({.status = 200, .body = ""}));
  for (const auto& c : cases) {
    server->script("GET", "/ai/api/p", devservice::Script::always({.status = 200, .body = c.body}));
    auto result = ChatHttp(kToken).request("GET", "/api/p");
    ASSERT_FALSE(result);
    const auto* parse = std::get_if<ChatHttpError::Parse>(&result.error().value);
    ASSERT_NE(parse, nullptr) << result.error().text();
    const auto marker = parse->detail.find("; body=");
    ASSERT_NE(marker, std::string::npos) << parse->detail;
    // 7 is the length of "; body=".
    EXPECT_EQ(parse->detail.substr(marker + 7), c.after_marker);
  }
}

TEST_F(ChatHttpTest, SendsTheBearerTokenJsonHeadersAndPathVerbatim) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<json> body;
  };
  // The escapes %2F and %20 must arrive as written, neither decoded nor escaped again. A json null
  // is a body and is sent as "null" with a content type, while an unset body sends neither.
  const Case cases[] = {
      {"GET", "/api/zelto/threads?cursor=a%2Fb&limit=5", std::nullopt},
      {"POST", "/api/zelto/threads", json{{"title", "h\xc3\xa9llo"}, {"tags", {"a"}}}},
      {"DELETE", "/api/zelto/threads/t%201", std::nullopt},
      {"PATCH", "/api/zelto/threads/t1", json(nullptr)},
  };
  for (const auto& c : cases) {
    const std::string path(c.path);
    // The script is registered without the query, though the recorded target keeps it. With no "?"
    // in the path, `find` gives npos and the whole path is used.
    server->script(c.method, "/ai" + path.substr(0, path.find('?')), devservice::Script::always({.status = 200, .body = "{}"}));
    auto result = ChatHttp(kToken).request(c.method, c.path, c.body);
    ASSERT_TRUE(result) << c.method << ": " << result.error().text();

    const auto seen = server->requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/ai" + path);
    devservice::Headers expected = {{"Authorization", std::string("Bearer ") + kToken}, {"Accept", "application/json"}};
    if (c.body) expected.emplace_back("Content-Type", "application/json");
    devservice::Headers own;
    // Host and Content-Length are left out because they depend on the server's address and the
    // body. Any other header beyond the expected ones fails the comparison, as does a different
    // order.
    for (const auto& header : seen.headers)
      if (header.first != "Host" && header.first != "Content-Length") own.push_back(header);
    EXPECT_EQ(own, expected) << c.method;
    EXPECT_EQ(seen.body, c.body ? c.body->dump() : "") << c.method;
  }
}

TEST_F(ChatHttpTest, RefusesUnbuildableRequestsAsNetworkWithoutSendingOrLeakingTheToken) {
  struct Case {
    const char* name;
    std::string token;
    const char* path;
  };
  // A path must begin with a slash. The line break would end the Authorization header and start a
  // second one.
  const Case cases[] = {
      {"path without a slash", kToken, "@192.0.2.1/api"},
      {"empty path", kToken, ""},
      {"line break in the token", "tok\r\nX-Injected: 1", "/api/x"},
  };
  for (const auto& c : cases) {
    auto result = ChatHttp(c.token).request("GET", c.path);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), "network") << c.name;
    EXPECT_EQ(result.error().text().find(c.token), std::string::npos) << c.name;
  }
  // The server is new for this test, so an empty list proves that no row got as far as sending.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(ChatHttpTest, ConnectionRefusedIsNetwork) {
  // Copied first, because the server is gone when the address is needed again.
  const std::string origin = server->origin();
  server->stop();
  server.reset();
  ::setenv("KESTRELON_DEV_SERVICE", origin.c_str(), 1);
  auto result = ChatHttp(kToken, 2s).request("GET", "/api/x");
  ASSERT_FALSE(result);
  const auto* network = std::get_if<ChatHttpError::Network>(&result.error().value);
  ASSERT_NE(network, nullptr) << result.error().text();
  // The wording comes from the transport, so it only has to be there.
  EXPECT_FALSE(network->detail.empty());
}

}  // namespace
}  // namespace app::identity
