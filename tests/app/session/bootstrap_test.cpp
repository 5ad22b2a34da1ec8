/*
 * Drives the request that fetches a refresh token for a session holding only an access token,
 * against a local service with scripted replies. The fixture's run stores such a session, scripts
 * the reply and makes the request; the tests then compare the stored row, the events sent to the
 * page and the diagnostic file. A good reply changes the row, an unusable one leaves the row alone
 * and is written to the file, and a 401 ends the session. The last two tests cover the decision at
 * launch and the masking of secrets in text.
 */
#include "app/session/bootstrap.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "devservice/test_jwt.h"

namespace {

using app::session::AppSession;
using devservice::Reply;
using devservice::Script;

// Must stay above the token and the row, which are built from it in this order.
const std::int64_t kExp = app::session::unix_now() + 3600;
const std::string kBootToken = devservice::mint_access_token("u1", "c1", kExp);
const AppSession kRow{kBootToken, kExp, "c1", std::nullopt, "dev-1"};

// Returns what follows the marker line, the final newline included. The placeholder makes a file
// without the marker fail the comparison instead of throwing.
std::string diag_body(const std::string& text) {
  const std::string marker = "--- response body ---\n";
  const auto at = text.find(marker);
  return at == std::string::npos ? std::string("<no marker>") : text.substr(at + marker.size());
}

class BootstrapTest : public ::testing::Test {
 protected:
  // The reply has to be scripted before the request is made. Running until idle afterwards
  // delivers the events that the request queued, so the tests can read them at once.
  void run(Reply reply) {
    fixture.install_tool();
    fixture.store_session(kRow);
    fixture.service().script("POST", "/account/v1/auth/cli-bundle", Script::always(std::move(reply)));
    app::session::bootstrap_refresh_token(fixture.app(), kBootToken);
    fixture.harness().run_until_idle();
  }
  std::filesystem::path diag() const { return fixture.data_dir() / "bootstrap-diagnostic.log"; }

  test_support::SessionFixture fixture;
};

TEST_F(BootstrapTest, AGrantedTokenIsStoredAndClearsTheExpiryReason) {
  app::session::set_last_expiry_reason(fixture.app(), "session_expired");
  run(Reply{.status = 200,
            .body = R"({"user_id":"u1","refresh_token":"rt_9","refresh_token_jti":"j","refresh_token_expires_in":9})"});
  const auto sent = fixture.requests_to("/account/v1/auth/cli-bundle");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_NE(std::ranges::find(sent[0].headers, std::pair<std::string, std::string>{"Authorization", "Bearer " + kBootToken}),
            sent[0].headers.end());
  EXPECT_NE(std::ranges::find(sent[0].headers, std::pair<std::string, std::string>{"X-Cli-Device-Id", "dev-1"}),
            sent[0].headers.end());
  // The refresh token is the only field that may differ; expiry, container and device id stay as
  // stored.
  AppSession expected = kRow;
  expected.refresh_token = "rt_9";
  EXPECT_EQ(fixture.stored_session(), expected);
  EXPECT_FALSE(app::session::last_expiry_reason_set(fixture.app()));
  EXPECT_FALSE(std::filesystem::exists(diag()));
}

TEST_F(BootstrapTest, AnUndecodableReplyIsKeptInTheDiagnosticFileWithoutItsSecrets) {
  // The body lacks refresh_token_jti, so it cannot be decoded although the status is 200. The
  // token in it must not reach the disk: just its value is replaced, and the rest stays readable.
  run(Reply{.status = 200, .body = R"({"user_id":"u1","refresh_token":"rt_SECRET","refresh_token_expires_in":9})"});
  EXPECT_EQ(fixture.stored_session(), kRow);
  const std::string text = test_support::read_text(diag());
  EXPECT_TRUE(text.starts_with("[")) << text;
  EXPECT_NE(text.find("] parse error: missing field `refresh_token_jti`"), std::string::npos) << text;
  EXPECT_EQ(diag_body(text), R"({"user_id":"u1","refresh_token":"[redacted]","refresh_token_expires_in":9})" "\n");
  struct stat info {};
  ASSERT_EQ(::stat(diag().c_str(), &info), 0);
  // Only the owner may read or write the file: the lower nine mode bits must be exactly 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BootstrapTest, TheDiagnosticBodyIsCutAt1024Characters) {
  // Of 3000 characters the first 1024 are kept; the newline comes on top of them.
  run(Reply{.status = 200, .body = std::string(3000, 'z')});
  EXPECT_EQ(diag_body(test_support::read_text(diag())), std::string(1024, 'z') + "\n");
}

TEST_F(BootstrapTest, AnotherStatusIsWrittenWithItsReasonPhrase) {
  run(Reply{.status = 503, .body = "down"});
  const std::string text = test_support::read_text(diag());
  EXPECT_TRUE(text.ends_with("] non_2xx 503 Service Unavailable: down\n")) << text;
  EXPECT_EQ(fixture.stored_session(), kRow);
}

// The event names the new reason, "bootstrap_rejected", but the reason recorded earlier stays
// "refresh_failed". A 401 leaves no diagnostic file either.
TEST_F(BootstrapTest, ARefusedAccessTokenTearsDownButKeepsTheRowAndTheReason) {
  app::session::set_last_expiry_reason(fixture.app(), "refresh_failed");
  run(Reply{.status = 401, .body = "{}"});
  EXPECT_EQ(fixture.events("sso:expired"), std::vector<platform::Json>{platform::Json({{"reason", "bootstrap_rejected"}})});
  EXPECT_EQ(fixture.stored_session(), kRow);
  EXPECT_EQ(app::session::last_expiry_reason(fixture.app()), "refresh_failed");
  EXPECT_FALSE(std::filesystem::exists(diag()));
  // The tool's sign-out runs in the background, so the test waits for it.
  EXPECT_TRUE(fixture.eventually([&] { return !fixture.tool_runs().empty(); }));
}

TEST_F(BootstrapTest, AtLaunchOnlyALiveSessionWithoutARefreshTokenIsBootstrapped) {
  struct Case {
    const char* name;
    std::optional<AppSession> row;
    bool requested;
  };
  const std::int64_t now = app::session::unix_now();
  // The third row expires at the second read above. The clock can only have reached or passed it
  // when the check runs, so this pins the boundary: an expiry equal to now is already too late.
  const Case cases[] = {
      {"no row", std::nullopt, false},
      {"refresh token on file", AppSession{kBootToken, kExp, "c1", "rt", std::nullopt}, false},
      {"access token expires now", AppSession{kBootToken, now, "c1", std::nullopt, std::nullopt}, false},
      {"live access token", AppSession{kBootToken, now + 60, "c1", std::nullopt, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SessionFixture local{true};
    if (c.row) local.store_session(*c.row);
    app::session::maybe_bootstrap_on_startup(local.app());
    if (c.requested) {
      EXPECT_TRUE(local.eventually([&] { return local.stored_session()->refresh_token.has_value(); }));
    } else {
      // That no request was made can be checked only once background work is over; looking earlier
      // could pass by being too quick.
      local.runtime()->shutdown();  // whatever it started has finished
      EXPECT_TRUE(local.requests_to("/account/v1/auth/cli-bundle").empty());
    }
  }
}

TEST(RedactSecrets, HidesTokenValuesAlsoInCutOrBrokenJson) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Key names match in either case, an escaped quote does not end a value, and a value cut off
  // before its closing quote is hidden up to the end. A key such as token_count, or "token" as a
  // value, is left alone.
  const Case cases[] = {
      {R"({"access_token": "a.b.c", "n": 1})", R"({"access_token": "[redacted]", "n": 1})"},
      {R"({"Refresh_Token":"x\"y","jwt":"t"})", R"({"Refresh_Token":"[redacted]","jwt":"[redacted]"})"},
      {R"({"refresh_token":"cut-in-the-mid)", R"({"refresh_token":"[redacted])"},
      {R"({"token_count": 3, "name": "token"})", R"({"token_count": 3, "name": "token"})"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(app::session::redact_secrets(c.in), c.out);
  }
}

}  // namespace
