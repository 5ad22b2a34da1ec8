// The credit client's classification of every outcome and its "[credit]" lines.
#include "app/credit/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/credit/diagnostics.h"
#include "app/settings/scratch.h"
#include "devservice/server.h"

namespace {

using namespace std::chrono_literals;
using app::credit::CreditHttp;
using app::credit::CreditRequest;
using app::identity::ChatHttpError;
using devservice::Reply;

constexpr const char* kToken = "tok-5ecret";

struct Echo {
  std::string text;
  bool operator==(const Echo&) const = default;
};
// The text may be missing: "{}" reads as an empty Echo, which the 201 case expects. A key the
// record does not name, such as "extra", is passed over, while a number given for "text" is a
// parse error.
constexpr auto json_record(base::json::For<Echo>) {
  using base::json::field;
  return base::json::record<Echo>("Echo", field<&Echo::text>("text").or_default());
}

// Two-byte characters, `count` of them.
std::string accented(std::size_t count) {
  // 2000 of them make 4000 bytes and the 512 kept ones 1024, so a limit counted in bytes would
  // give another excerpt than the expected one.
  std::string out;
  while (count-- > 0) out += "\xc3\xa9";
  return out;
}

std::unique_ptr<devservice::Server> started_service() {
  auto started = devservice::Server::start();
  // ASSERT_* returns without a value and cannot stand in a function that returns one, so a failed
  // start is recorded here and null goes back.
  if (!started) ADD_FAILURE() << started.error();
  return started ? std::move(*started) : nullptr;
}

// The server is declared before dev_service because members are built in that order and the
// variable's value is the server's origin. gtest builds a new fixture for each TEST_F, so scripts
// and recorded requests do not pass between tests.
class CreditHttpTest : public ::testing::Test {
 protected:
  std::unique_ptr<devservice::Server> server = started_service();
  test_support::ScopedEnv dev_service{"KESTRELON_DEV_SERVICE", server->origin()};

  // The call's result and what it wrote to standard error.
  std::pair<std::expected<Echo, ChatHttpError>, std::string> call(const CreditHttp& http, const CreditRequest& request) {
    // Capturing has to begin before the request and be read after it; the result waits in a local
    // so that the client's line is already written when the text is fetched.
    testing::internal::CaptureStderr();
    auto result = http.request<Echo>(request);
    return {std::move(result), testing::internal::GetCapturedStderr()};
  }
};

TEST_F(CreditHttpTest, ClassifiesEveryOutcomeAndWritesItsLine) {
  struct Case {
    const char* name;
    Reply reply;
    std::variant<Echo, ChatHttpError, std::string> outcome;  // a text: the kind, for transport wording
    std::string line;  // after "[credit] GET /api/c?x=1 "; empty: no line
  };
  // The client puts "/credit" between the origin and the path. The query stays in this URL, though
  // the script below is registered for the path without it.
  const std::string url = server->origin() + "/credit/api/c?x=1";
  // The 204, empty, malformed, wrongly typed and trailing-byte cases share this exact text, so
  // nothing of a body, such as "secret-echo", gets into the error.
  const std::string decode = "error decoding response body for url (" + url + ")";
  // A 2xx reply whose body cannot be read is a parse error and writes no line. For the other
  // statuses the status decides: a 500 whose body breaks off is still a server error, with an
  // empty excerpt. The error keeps a body's control characters raw, and only the line escapes
  // them.
  const Case cases[] = {
      {"200", {.status = 200, .body = R"({"text":"hi","extra":[1]})"}, Echo{"hi"}, ""},
      {"201 like 200", {.status = 201, .body = "{}"}, Echo{}, ""},
      {"204 has no record", {.status = 204}, ChatHttpError::parse(decode), ""},
      {"empty 200", {.status = 200, .body = ""}, ChatHttpError::parse(decode), ""},
      {"malformed JSON", {.status = 200, .body = R"({"text":"secret-echo)"}, ChatHttpError::parse(decode), ""},
      {"wrong type", {.status = 200, .body = R"({"text":5})"}, ChatHttpError::parse(decode), ""},
      {"trailing bytes", {.status = 200, .body = R"({} x)"}, ChatHttpError::parse(decode), ""},
      {"401 ignores the body", {.status = 401, .body = R"({"error":"expired"})"}, ChatHttpError::auth_required(),
       "401 unauthorized"},
      {"403 is a server error", {.status = 403, .body = "no"}, ChatHttpError::server(403, "no"),
       "server 403 Forbidden body=no"},
      {"500 empty body", {.status = 500}, ChatHttpError::server(500, ""), "server 500 Internal Server Error body="},
      {"599 has no phrase", {.status = 599, .body = "odd"}, ChatHttpError::server(599, "odd"),
       "server 599 <unknown status code> body=odd"},
      {"long body cut at 512 characters", {.status = 502, .body = accented(2000)},
       ChatHttpError::server(502, accented(512)), "server 502 Bad Gateway body=" + accented(512)},
      {"multi-line body on one line", {.status = 503, .body = "a\nb\r\n\tc\x01"},
       ChatHttpError::server(503, "a\nb\r\n\tc\x01"), "server 503 Service Unavailable body=a\\nb\\r\\n\\tc\\x01"},
      {"body cut off", {.status = 200, .body = std::string(4096, '{'), .drop_after_status = true}, std::string("parse"), ""},
      {"500 whose body is cut off", {.status = 500, .body = std::string(4096, 'e'), .drop_after_status = true},
       ChatHttpError::server(500, ""), "server 500 Internal Server Error body="},
      {"stalled body", {.status = 200, .body = "{}", .stall_after_status = true}, std::string("parse"), ""},
      {"no head in time", {.status = 200, .body = "{}", .stall_before_status = true}, std::string("network"),
       "network error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->script("GET", "/credit/api/c", devservice::Script::always(c.reply));
    const bool stalls = c.reply.stall_after_status || c.reply.stall_before_status;
    // The stalling replies can end only by timeout, so they get 300 ms; the others get 10 s, so
    // that a slow machine does not turn them into timeouts.
    const auto [result, err] = call(CreditHttp(kToken, stalls ? 300ms : 10s), {.method = "GET", .path = "/api/c?x=1"});
    EXPECT_EQ(err.find(kToken), std::string::npos);
    if (c.line.empty()) {
      EXPECT_EQ(err, "");
    } else {
      // A prefix is enough here because a network error goes on in the transport's wording. The
      // newline count then shows that a body with line breaks still makes one line.
      EXPECT_TRUE(err.starts_with("[credit] GET /api/c?x=1 " + c.line)) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    if (const auto* echo = std::get_if<Echo>(&c.outcome)) {
      // ASSERT rather than EXPECT, since the next line reads a value that exists only on success.
      // It leaves the whole test, so later cases do not run after such a failure.
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, *echo);
    } else if (const auto* error = std::get_if<ChatHttpError>(&c.outcome)) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *error) << result.error().text();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), std::get<std::string>(c.outcome)) << result.error().text();
      // With the transport's wording left open, the text must at least name the URL that failed.
      EXPECT_NE(result.error().text().find(url), std::string::npos) << result.error().text();
    }
    // Only the missing head is a timeout on the line; a stalled body has ended as a parse error,
    // which writes none.
    if (c.reply.stall_before_status) {
      EXPECT_TRUE(err.ends_with(" is_timeout=true\n")) << err;
    }
  }
}

TEST_F(CreditHttpTest, SendsBearerJsonHeadersAndBodyToTheGivenBase) {
  server->script("POST", "/subscription/api/s", devservice::Script::always({.status = 200, .body = "{}"}));
  server->script("GET", "/credit/api/g", devservice::Script::always({.status = 200, .body = "{}"}));
  // with_base takes the base as given, here ending in "/subscription", while the plain constructor
  // in the next call goes to "/credit".
  ASSERT_TRUE(CreditHttp::with_base(kToken, server->origin() + "/subscription")
                  .request<Echo>({.method = "POST", .path = "/api/s", .body = R"({"a":1})"}));
  ASSERT_TRUE(CreditHttp(kToken).request<Echo>({.method = "GET", .path = "/api/g"}));
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  // Drops the two headers that depend on the host and the body's length. What remains is compared
  // as a whole, so an unexpected extra header fails the test.
  const auto own = [](const devservice::RecordedRequest& request) {
    devservice::Headers headers;
    for (const auto& header : request.headers)
      if (header.first != "Host" && header.first != "Content-Length") headers.push_back(header);
    return headers;
  };
  const devservice::Headers bearer = {{"Authorization", std::string("Bearer ") + kToken}, {"Accept", "application/json"}};
  devservice::Headers with_body = bearer;
  // Content-Type belongs to requests with a body; the GET must go out with the first two headers
  // alone.
  with_body.emplace_back("Content-Type", "application/json");
  EXPECT_EQ(seen[0].target, "/subscription/api/s");
  EXPECT_EQ(own(seen[0]), with_body);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[1].target, "/credit/api/g");
  EXPECT_EQ(own(seen[1]), bearer);
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(CreditHttpTest, SecretsOfTheRequestNeverReachALine) {
  const std::string code = "KR-ABCD-EFGH-IJKL";
  server->script("POST", "/credit/api/r",
                 devservice::Script::always(
                     {.status = 410, .body = "code " + code + " already redeemed; token " + kToken}));
  // Just the gift code is listed under secrets. The token is blotted out as well, so the client
  // counts its own token as a secret without being told.
  const auto [result, err] =
      call(CreditHttp(kToken), {.method = "POST", .path = "/api/r", .body = R"({"code":")" + code + "\"}",
                                .secrets = {code}});
  ASSERT_FALSE(result);
  // The page picks its message from the record: it reads the body with the secrets blotted out.
  EXPECT_EQ(result.error(), ChatHttpError::server(410, "code [redacted] already redeemed; token [redacted]"));
  EXPECT_EQ(err, "[credit] POST /api/r server 410 Gone body=code [redacted] already redeemed; token [redacted]\n");
}

TEST_F(CreditHttpTest, ASecretAcrossTheExcerptsEndIsBlottedWhole) {
  const std::string code = "KR-ABCD-EFGH-IJKL";
  struct Case {
    const char* name;
    std::string secret;  // begins 7 characters before the excerpt ends
  };
  const Case cases[] = {{"the token", kToken}, {"a gift code", code}};
  for (const Case& c : cases) {
    // The secret starts at offset 505 of a 512-character excerpt. Blotting comes first, so the cut
    // falls into the marker and leaves its first 7 characters, "[redact". Cutting first would
    // leave "tok-5ec", which no longer matches the token.
    const std::string lead = std::string(505, 'x');
    server->script("POST", "/credit/api/r",
                   devservice::Script::always({.status = 400, .body = lead + c.secret + " and more"}));
    const auto [result, err] = call(CreditHttp(kToken), {.method = "POST", .path = "/api/r", .secrets = {code}});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), ChatHttpError::server(400, lead + "[redact")) << c.name;
    EXPECT_EQ(err, "[credit] POST /api/r server 400 Bad Request body=" + lead + "[redact\n") << c.name;
  }
}

// The transport keeps the excerpt and a secret's length: a second copy it cut through
// showed in part once the first copy's redaction had pulled it under the limit.
TEST_F(CreditHttpTest, NoPartOfASecretTheTransportCutShows) {
  const std::string token = "tok-" + std::string(243, 's');
  // The token has 4 + 243 = 247 characters and 270 y's follow it, so the second copy starts at
  // 517, past the 512 limit. Shrinking the first copy to the 10 characters of "[redacted]" moves
  // the second up to 280, inside the excerpt.
  const std::string body = token + std::string(517 - token.size(), 'y') + token + " tail";
  server->script("GET", "/credit/api/b", devservice::Script::always({.status = 500, .body = body}));
  const auto [result, err] = call(CreditHttp(token), {.method = "GET", .path = "/api/b"});
  ASSERT_FALSE(result);
  const std::string record = result.error().text();
  for (const std::string& shown : {record, err}) {
    // Seven s's in a row can come only from the token. The check after it shows that the excerpt
    // was kept and not simply emptied.
    EXPECT_EQ(shown.find("sssssss"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[redacted]yyy"), std::string::npos) << shown;
  }
}

TEST_F(CreditHttpTest, ARefusedConnectionIsNetworkWithoutTimeout) {
  // With the server stopped its port refuses at once, so the failure must be told apart from the 2
  // s timeout.
  server->stop();
  const auto [result, err] = call(CreditHttp(kToken, 2s), {.method = "GET", .path = "/api/x"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), "network");
  EXPECT_TRUE(err.starts_with("[credit] GET /api/x network error: ")) << err;
  EXPECT_TRUE(err.ends_with(" is_timeout=false\n")) << err;
}

// An id the page made a mebibyte long: the error says so, and neither it nor the line
// carries the whole URL.
TEST_F(CreditHttpTest, AnOverlongRequestIsRefusedAndItsUrlQuotedShort) {
  // The path is 8 + 1048576 = 1048584 bytes long, the size the line has to quote.
  const std::string path = "/api/tx/" + std::string(1 << 20, 'h');
  const auto [result, err] = call(CreditHttp(kToken), {.method = "GET", .path = path});
  ASSERT_FALSE(result);
  const std::string url = server->origin() + "/credit" + path;
  const std::string quoted = url.substr(0, 256) + "… (" + std::to_string(url.size()) + " bytes)";
  EXPECT_EQ(result.error().kind(), "network");
  const std::string detail = result.error().text();
  EXPECT_TRUE(detail.starts_with("network: refused: the request is too long: its URL and headers are ")) << detail;
  EXPECT_TRUE(detail.ends_with(" bytes, at most 65536 are sent for url (" + quoted + ")")) << detail;
  EXPECT_TRUE(err.starts_with("[credit] GET " + path.substr(0, 256) + "… (1048584 bytes) network error: refused: "))
      << err.substr(0, 400);
  EXPECT_LT(err.size(), 1024u);
  // The refusal happens before sending, so the server has recorded nothing.
  EXPECT_TRUE(server->requests().empty());
}

TEST(CreditLines, EscapeControlsAndBlotSecrets) {
  // The empty secret must match nothing: a plain search finds an empty text at any position and
  // would put markers throughout the line.
  const std::string_view secrets[] = {"s3", ""};
  EXPECT_EQ(app::credit::one_line("a s3 b\ns3\x7f", secrets), "a [redacted] b\\n[redacted]\\x7f");
  EXPECT_EQ(app::credit::status_with_phrase(404), "404 Not Found");
  EXPECT_EQ(app::credit::status_with_phrase(299), "299 <unknown status code>");
  EXPECT_EQ(app::credit::url_excerpt("/api/x?q=1"), "/api/x?q=1");
  // Cut before a character that would straddle the bound, never inside it.
  const std::string long_path = std::string(255, 'a') + "\xc3\xa9" + "tail";
  // The two-byte character fills bytes 256 and 257, so the cut moves back to 255. The size quoted
  // is that of the whole text: 255 + 2 + 4 = 261.
  EXPECT_EQ(app::credit::url_excerpt(long_path), std::string(255, 'a') + "… (261 bytes)");
}

}  // namespace
