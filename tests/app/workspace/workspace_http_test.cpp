#include "app/workspace/workspace_http.h"

#include <gtest/gtest.h>

#include "app/chat/chat_fixture.h"
#include "app/chat/ask_run_handle.h"
#include "app/workspace/run_cancel.h"
#include "base/percent.h"
#include "devservice/test_jwt.h"

namespace app::workspace {
namespace {

using identity::ChatHttpError;
using test_support::ChatFixture;

class WorkspaceHttpTest : public ::testing::Test {
 protected:
  ChatFixture fixture_;  // the stand-in service behind the preview base, set before the client
  // Members are built in declaration order, so this has to stay below the fixture that sets the
  // base. The two values come back in StatusRules as the bearer token and the
  // fly-force-instance-id header.
  WorkspaceHttp client_{"tok", "ctr-9"};
  devservice::Server& service() { return fixture_.service(); }
};

TEST_F(WorkspaceHttpTest, StatusRules) {
  struct Row {
    devservice::Reply reply;
    std::variant<nlohmann::json, ChatHttpError> expected;
  };
  // Longer than the 512 bytes of body that a server error keeps, so the 503 row shows the cut.
  const std::string long_body(600, 'e');
  const std::vector<Row> rows = {
      {{.status = 200, .body = R"({"a":1})"}, nlohmann::json{{"a", 1}}},
      {{.status = 401, .body = "nope"}, ChatHttpError::auth_required()},
      {{.status = 503, .body = long_body}, ChatHttpError::server(503, long_body.substr(0, 512))},
      {{.status = 404, .body = "missing"}, ChatHttpError::server(404, "missing")},
  };
  for (const Row& row : rows) {
    // The script is keyed by the path alone; the query string added to the request below does not
    // stop it from matching. Each pass replaces the previous row's reply.
    service().script("GET", "/preview/chat/model", devservice::Script::always(row.reply));
    auto got = client_.request("GET", "/chat/model?" + base::percent::build_query({{"thread_id", "a b/c"}}));
    if (std::holds_alternative<nlohmann::json>(row.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, std::get<nlohmann::json>(row.expected));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), std::get<ChatHttpError>(row.expected));
    }
  }
  // An empty body with status 200 is not a success for `request`, which has to return JSON. The
  // download test below accepts the same reply.
  service().script("GET", "/preview/chat/model", devservice::Script::always({.status = 200, .body = ""}));
  auto empty = client_.request("GET", "/chat/model");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), "parse");

  const auto requests = fixture_.service().requests();
  ASSERT_FALSE(requests.empty());
  // The first request is the one from the first row. Its query value "a b/c" arrives as a%20b%2Fc:
  // a space becomes %20 rather than a plus sign, and the slash is encoded too.
  EXPECT_EQ(requests.front().target, "/preview/chat/model?thread_id=a%20b%2Fc");
  const auto& headers = requests.front().headers;
  // Names and values are compared exactly, including case, so the spelling used by the client
  // matters here.
  const auto has = [&](const std::string& name, const std::string& value) {
    return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name && h.second == value; });
  };
  EXPECT_TRUE(has("Authorization", "Bearer tok"));
  EXPECT_TRUE(has("fly-force-instance-id", "ctr-9"));
  EXPECT_TRUE(has("Accept", "application/json"));
}

// A download passes the body to the sink without reading it as JSON, which is why an empty one
// succeeds. The sink's default-constructed result means success; an error there would be its way
// to report a failure.
TEST_F(WorkspaceHttpTest, DownloadTakesAnyBytesAndSendsNoAccept) {
  service().script("GET", "/preview/api/fs/files/download", devservice::Script::always({.status = 200, .body = ""}));
  std::string got;
  ASSERT_TRUE(client_.download_file("/api/fs/files/download?path=x", [&](std::string_view bytes) {
    got += bytes;
    return std::expected<void, ChatHttpError>();
  }));
  EXPECT_EQ(got, "");
  const auto requests = service().requests();
  EXPECT_TRUE(std::ranges::none_of(requests.back().headers, [](const auto& h) { return h.first == "Accept"; }));
}

// "text plain" has no slash and so is not a media type. The refusal comes back as a parse error
// and no request is recorded, so the type is checked before anything goes out.
TEST_F(WorkspaceHttpTest, UploadRefusesABadMediaTypeBeforeSending) {
  auto refused = client_.upload_file("/api/fs/files/upload", "a.txt", "text plain",
                                     {.size = 0, .read = [](char*, std::size_t) { return std::expected<std::size_t, std::string>(0); }});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("parse: mime: ")) << refused.error().text();
  EXPECT_TRUE(service().requests().empty());
}

// Three states of the session: none stored gives auth_required, an empty id gives a 503 made up
// locally, and a filled id is returned. The expires_at of 1 does not prevent the last result, so
// reading the id does not depend on it.
TEST_F(WorkspaceHttpTest, ContainerIdFromTheSession) {
  EXPECT_EQ(read_container_id(fixture_.app()).error(), ChatHttpError::auth_required());
  fixture_.store_session({.access_token = "t", .expires_at = 1, .container_id = ""});
  EXPECT_EQ(read_container_id(fixture_.app()).error(), ChatHttpError::server(503, "container not ready"));
  fixture_.store_session({.access_token = "t", .expires_at = 1, .container_id = "ctr-1"});
  EXPECT_EQ(read_container_id(fixture_.app()).value(), "ctr-1");
}

// No run is registered for "t1", so `killed_local` stays false, yet the remote cancel is still
// posted and its reply decides the answer. In that reply `success` is required, while a missing
// `message` becomes an empty string.
TEST_F(WorkspaceHttpTest, ChatStopWithoutARunStillCancelsRemotely) {
  fixture_.store_session({.access_token = devservice::mint_access_token("u", "ctr-1", 4102444800),
                          .expires_at = 4102444800,
                          .container_id = "ctr-1"});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"success":true})", R"(ok:{"success":true,"message":"","killed_local":false})"},
      {R"({"success":false,"message":"did not stop"})", R"(ok:{"success":false,"message":"did not stop","killed_local":false})"},
      {R"({"message":"no flag"})", "err:parse"},
  };
  for (const auto& [body, expected] : cases) {
    service().script("POST", "/preview/chat/runs/cancel", devservice::Script::always({.status = 200, .body = body}));
    const platform::Answer answer = fixture_.call("chat_stop", platform::Json{{"id", "t1"}});
    // On failure only the `kind` of the error object is compared, which leaves the wording of the
    // detail free.
    const std::string got = answer ? "ok:" + answer->dump() : "err:" + (*answer.error().find("kind")).get<std::string>();
    EXPECT_EQ(got, expected) << body;
  }
}

// The handle is registered without a process, so the stop polls every 5 ms for up to 30 ms and
// then reports false. The request is still left on the handle as `stop_requested`. An id that is
// not in the map also gives false.
TEST_F(WorkspaceHttpTest, StopWaitsBrieflyForATurnWhoseToolHasNotStarted) {
  auto handle = std::make_shared<chat::AskRunHandle>();
  {
    // The block ends the lock before stop_local_run is called, so that call never runs while this
    // thread holds runs_mutex.
    std::lock_guard lock(fixture_.state().runs_mutex);
    fixture_.state().runs["c"] = handle;
  }
  EXPECT_FALSE(stop_local_run(fixture_.state(), "c", {.wait_for_process = std::chrono::milliseconds(30),
                                                       .poll = std::chrono::milliseconds(5)}));
  EXPECT_TRUE(handle->stop_requested.load());
  EXPECT_FALSE(stop_local_run(fixture_.state(), "unknown"));
}

}  // namespace
}  // namespace app::workspace
