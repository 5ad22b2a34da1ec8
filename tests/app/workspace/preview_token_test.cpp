// Preview tokens: the address the container hands back reaches the page only when it is
// on the preview host.
#include "app/workspace/preview_token.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_config/agent_config_fixture.h"
#include "devservice/workspace_routes.h"

namespace {

using devservice::Script;
using json = platform::Json;
using test_support::json_reply;

// The path as the service records it: the base's own /preview prefix, then the route the command
// asks for. Scripts and request counts below both key on it.
constexpr const char* kTokenPath = "/preview/api/preview/generate-token";

TEST(PreviewUrlCheck, OnlyThePreviewHostsOwnOrigin) {
  struct Case {
    std::string base, url, verdict;  // verdict: "ok" or the reason
  };
  const std::string host = "https://preview.example.com";
  const std::string local = "http://127.0.0.1:5555/preview";
  const std::vector<Case> cases = {
      {host, host + "/preview/abc?token=t", "ok"},
      {host, "https://PREVIEW.example.com:443/preview/abc", "ok"},
      {host, "http://preview.example.com/preview/abc", "scheme http is not allowed"},
      {host, "ftp://preview.example.com/preview/abc", "scheme ftp is not allowed"},
      {host, "https://evil.example.com/preview/abc", "not on the preview host"},
      {host, "https://preview.example.com.evil.com/preview/abc", "not on the preview host"},
      {host, "https://preview.example.com@evil.com/preview/abc", "not on the preview host"},
      {host, "https://preview.example.com:8443/preview/abc", "not on the preview host"},
      {host, "javascript:alert(1)", "not a web address"},
      {host, "file:///etc/passwd", "not a web address"},
      {host, "//preview.example.com/preview/abc", "not a web address"},
      {host, "/preview/abc", "not a web address"},
      {local, "http://127.0.0.1:5555/preview/preview/abc?token=t", "ok"},
      {local, "http://127.0.0.1:5556/preview/preview/abc", "not on the preview host"},
      {local, "http://localhost:5555/preview/preview/abc", "not on the preview host"},
      {local, "https://127.0.0.1:5555/preview/preview/abc", "not on the preview host"},
  };
  for (const auto& c : cases) {
    auto checked = app::workspace::check_preview_url(c.url, c.base);
    EXPECT_EQ(checked ? "ok" : checked.error(), c.verdict) << c.url;
  }
}

class PreviewTokenCommand : public ::testing::Test {
 protected:
  // The routes give the service a working token generator. A test that scripts kTokenPath gets its
  // scripted reply instead.
  void SetUp() override { devservice::install_workspace_routes(fixture.service()); }
  // The command's outcome comes back as one string, "ok:" or "err:" followed by JSON, so a text
  // result keeps its quotes.
  std::string token_for(const std::string& id) {
    return fixture.call("chat_generate_preview_token", {{"previewId", id}});
  }
  test_support::AgentConfigFixture fixture;
};

TEST_F(PreviewTokenCommand, AnswersTheAddressTheContainerMade) {
  const std::string answer = token_for("p 1");
  // The doubled /preview is expected: the first belongs to the base, the second to the page's
  // route. The id "p 1" is percent-encoded here, but travels unencoded in the JSON request body
  // checked below.
  const std::string prefix = "ok:\"" + fixture.service().origin() + "/preview/preview/p%201?token=";
  EXPECT_TRUE(answer.starts_with(prefix)) << answer;
  // One of the characters after the prefix is the closing quote, so more than 8 means a token of
  // at least 8 characters.
  EXPECT_GT(answer.size(), prefix.size() + 8);
  EXPECT_EQ(fixture.requests_to(kTokenPath).back().body, R"({"preview_id":"p 1"})");
  EXPECT_NE(token_for("p 1"), answer);  // a fresh token every time
}

TEST_F(PreviewTokenCommand, RepliesItRefuses) {
  const std::string origin = fixture.service().origin();
  struct Case {
    devservice::Reply reply;
    std::string answer;
  };
  // A missing `url` reads as an empty string and so gets the same answer as an empty one, whereas
  // null already fails while the body is decoded. The refusal for a foreign host gives the reason
  // without the address, so the token in it does not reach the answer. Extra members such as `ttl`
  // are ignored. The last row needs the x delimiter because its text contains `)"`, which would
  // end a plain raw string.
  const std::vector<Case> cases = {
      {json_reply(200, R"({"url":""})"), R"(err:{"kind":"parse","detail":"generate-token response had no `url`"})"},
      {json_reply(200, "{}"), R"(err:{"kind":"parse","detail":"generate-token response had no `url`"})"},
      {json_reply(200, R"({"url":"https://elsewhere.example.com/p?token=secret"})"),
       R"(err:{"kind":"parse","detail":"generate-token response `url` refused: not on the preview host"})"},
      {json_reply(200, R"({"url":")" + origin + R"(/preview/preview/1","ttl":60})"), "ok:\"" + origin + "/preview/preview/1\""},
      {json_reply(404, "no such preview"), R"(err:{"kind":"server","status":404,"detail":"no such preview"})"},
      {json_reply(200, R"({"url":null})"),
       R"x(err:{"kind":"parse","detail":"error decoding response body for url ()x" + origin + kTokenPath + R"x()"})x"},
  };
  for (const auto& c : cases) {
    fixture.service().script("POST", kTokenPath, Script::always(c.reply));
    EXPECT_EQ(token_for(""), c.answer) << c.reply.body;
  }
  EXPECT_EQ(fixture.requests_to(kTokenPath).back().body, R"({"preview_id":""})");
  fixture.sign_out();
  EXPECT_EQ(token_for("x"), R"(err:{"kind":"auth_required"})");
  // One request per case, so a 404 or an unreadable reply is not retried, and the signed-out call
  // stopped before sending anything.
  EXPECT_EQ(fixture.requests_to(kTokenPath).size(), cases.size());
}

}  // namespace
