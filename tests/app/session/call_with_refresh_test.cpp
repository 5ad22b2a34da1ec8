/*
 * Exercises a service call that renews the session's tokens when the service answers 401 and then
 * tries once more. Each test stores a session, scripts the probe and the refresh endpoint, and
 * counts what arrived at both. The stored row is the shared state: a successful refresh replaces
 * its tokens, a refused one deletes it and signs the tool out, and other failures leave it
 * untouched. The last test sends many callers at once, from threads and from fibers, and expects a
 * single refresh between them.
 */
#include "app/session/call_with_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/identity/chat_http.h"
#include "app/session/session_access.h"
#include "app/session/session_fixture.h"
#include "devservice/test_jwt.h"

namespace app::session {
namespace {

using app::identity::ChatHttp;
using app::identity::ChatHttpError;
using app::session::AppSession;
using devservice::Reply;
using devservice::Script;
using nlohmann::json;

// Initialised before the two tokens below, which are built from it.
const std::int64_t kFuture = app::session::unix_now() + 3600;
const std::string kOldToken = devservice::mint_access_token("u1", "ctr_1", kFuture);
// Differs from the old token in container and expiry, so a test can tell which of the two a stored
// value came from.
const std::string kNewToken = devservice::mint_access_token("u1", "ctr_2", kFuture + 60);

// The call under test. It takes the token from the session it is given, so a retry with a renewed
// session sends the new one. The service sees the path as /ai/probe.
std::expected<json, ChatHttpError> probe(const AppSession& session) {
  return ChatHttp(session.access_token).request("GET", "/probe");
}

Reply ok(json body) { return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()}; }
Reply unauthorized() { return Reply{.status = 401, .body = R"({"error":"expired"})"}; }

// A complete refresh reply. Its access_token_expires_in differs on purpose from the expiry inside
// kNewToken, which shows which of them ends up in the row.
Reply rotated(const std::string& access_token) {
  return ok({{"access_token", access_token},
             {"refresh_token", "rt_2"},
             {"access_token_expires_in", 3600},
             {"refresh_token_expires_in", 86400}});
}

// Cuts off the seven characters of "Bearer " without checking them. Without the header the result
// is empty, which equals no token used here.
std::string bearer_of(const devservice::RecordedRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name == "Authorization") return value.substr(std::string_view("Bearer ").size());
  }
  return {};
}

// An absent header and an empty one both give an empty string; names are compared exactly, case
// included.
std::string header_of(const devservice::RecordedRequest& request, std::string_view wanted) {
  for (const auto& [name, value] : request.headers) {
    if (name == wanted) return value;
  }
  return {};
}

class CallWithRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.install_tool(); }

  // By default the row can be refreshed but has no device id, the case in which the refresh has to
  // supply one.
  void store(std::optional<std::string> refresh_token = "rt_1", std::optional<std::string> device_id = std::nullopt) {
    fixture.store_session(AppSession{kOldToken, kFuture, "ctr_1", std::move(refresh_token), std::move(device_id)});
  }
  std::expected<json, ChatHttpError> call() { return app::session::call_with_refresh(fixture.app(), probe); }
  // Events are delivered by the harness loop, so it must run until idle before they are read;
  // otherwise an empty list would prove nothing.
  std::vector<platform::Json> expired_events() {
    fixture.harness().run_until_idle();
    return fixture.events("sso:expired");
  }
  // The teardown's tool sign-out runs in the background.
  bool logout_ran() {
    return fixture.eventually(
        [&] {
          for (const auto& run : fixture.tool_runs()) {
            if (run.args == std::vector<std::string>{"logout"}) return true;
          }
          return false;
        });
  }

  test_support::SessionFixture fixture;
};

// The plain path: one request with the stored token and no refresh.
TEST_F(CallWithRefreshTest, AnswersAtOnceWithTheStoredToken) {
  store();
  fixture.service().script("GET", "/ai/probe", Script::always(ok({{"n", 1}})));
  auto result = call();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, json({{"n", 1}}));
  ASSERT_EQ(fixture.requests_to("/ai/probe").size(), 1u);
  EXPECT_EQ(bearer_of(fixture.requests_to("/ai/probe")[0]), kOldToken);
  EXPECT_TRUE(fixture.requests_to("/account/v1/auth/cli-refresh").empty());
}

// The stored token claims an hour of life, yet the service refused it: it is refreshed
// all the same, since only the service knows it was revoked early.
TEST_F(CallWithRefreshTest, A401RotatesTheTokensOnceAndRetriesWithTheNewOne) {
  store("rt_1", std::nullopt);
  // The replies are used in order: the first probe is refused and the second succeeds.
  fixture.service().script("GET", "/ai/probe", Script{{unauthorized(), ok({{"n", 2}})}});
  fixture.service().script("POST", "/account/v1/auth/cli-refresh", Script::always(rotated(kNewToken)));

  auto result = call();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, json({{"n", 2}}));

  const auto probes = fixture.requests_to("/ai/probe");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(bearer_of(probes[1]), kNewToken);
  const auto refreshes = fixture.requests_to("/account/v1/auth/cli-refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  // The whole body is compared, so the refresh token must be the only thing in it. The refused
  // access token is not sent along as a header either.
  EXPECT_EQ(json::parse(refreshes[0].body), json({{"refresh_token", "rt_1"}}));
  EXPECT_EQ(header_of(refreshes[0], "Authorization"), "");

  const auto row = fixture.stored_session();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->access_token, kNewToken);
  // Taken from the new token's own exp claim: kFuture + 60 is about 3660 s from the start, whereas
  // the reply's access_token_expires_in says 3600.
  EXPECT_EQ(row->expires_at, kFuture + 60);
  // The reply has no container field, so "ctr_2" can only have been read from the new token.
  EXPECT_EQ(row->container_id, "ctr_2");
  EXPECT_EQ(row->refresh_token, "rt_2");
  // A row without a device id gets one, sent with the refresh and kept after it.
  ASSERT_TRUE(row->device_id);
  EXPECT_EQ(header_of(refreshes[0], "X-Cli-Device-Id"), *row->device_id);
  EXPECT_TRUE(expired_events().empty());
}

// The service refuses the new token as well. There is one retry and no more, so two probes and one
// refresh are seen. As the refresh itself worked, the session is not ended: no event, no sign-out.
TEST_F(CallWithRefreshTest, ASecond401ReachesTheCallerWithoutAnotherRefreshOrTeardown) {
  store();
  fixture.service().script("GET", "/ai/probe", Script::always(unauthorized()));
  fixture.service().script("POST", "/account/v1/auth/cli-refresh", Script::always(rotated(kNewToken)));
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ChatHttpError::auth_required());
  EXPECT_EQ(fixture.requests_to("/ai/probe").size(), 2u);
  EXPECT_EQ(fixture.requests_to("/account/v1/auth/cli-refresh").size(), 1u);
  EXPECT_TRUE(expired_events().empty());
  EXPECT_TRUE(fixture.tool_runs().empty());
}

// With no row there is no token to send, so the probe never leaves. Whether the page hears of an
// expiry depends on traces of an earlier session: a tool still paired, or a recorded reason other
// than "logged_out".
TEST_F(CallWithRefreshTest, WithoutARowOnlyASessionThatExistedIsAnnouncedAsExpired) {
  struct Case {
    const char* name;
    bool paired;
    const char* reason_recorded;  // nullptr: none
    bool announced;
  };
  const Case cases[] = {
      {"never signed in", false, nullptr, false},
      {"tool still paired", true, nullptr, true},
      {"session ended before", false, "refresh_failed", true},
      // A deliberate sign-out is no expiry: a call made before the next sign-in (the
      // sign-in card's own) must not turn the card into "Your session expired".
      {"signed out", false, "logged_out", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so that neither a recorded reason nor a pairing carries over
    // to the next.
    test_support::SessionFixture local;
    local.install_tool();
    if (c.paired) local.pair_tool();
    if (c.reason_recorded) app::session::set_last_expiry_reason(local.app(), c.reason_recorded);

    auto result = app::session::call_with_refresh(local.app(), probe);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ChatHttpError::auth_required());
    EXPECT_TRUE(local.requests_to("/ai/probe").empty());
    local.harness().run_until_idle();
    if (c.announced) {
      ASSERT_EQ(local.events("sso:expired"), std::vector<platform::Json>{platform::Json({{"reason", "session_expired"}})});
      // The new reason replaces the recorded one: in the third case "refresh_failed" becomes
      // "session_expired".
      EXPECT_EQ(app::session::last_expiry_reason(local.app()), "session_expired");
      EXPECT_TRUE(local.eventually([&] { return !local.tool_runs().empty(); }));
      EXPECT_EQ(local.tool_runs().at(0).args, std::vector<std::string>{"logout"});
      EXPECT_EQ(local.events("shell:status"), std::vector<platform::Json>{platform::Json(false)});
    } else {
      // Checked after the loop has gone idle, so an event still queued would have been seen.
      EXPECT_TRUE(local.events("sso:expired").empty());
      EXPECT_TRUE(local.events("shell:status").empty());
      EXPECT_TRUE(local.tool_runs().empty());
    }
  }
}

// A 401 from the refresh endpoint is final: the refresh token is of no more use, so the row goes
// too. Compare the failures further down, after which the row stays.
TEST_F(CallWithRefreshTest, ARefusedRefreshDeletesTheRowTearsDownAndTellsThePage) {
  store();
  fixture.service().script("GET", "/ai/probe", Script::always(unauthorized()));
  fixture.service().script("POST", "/account/v1/auth/cli-refresh",
                           Script::always(Reply{.status = 401, .body = R"({"error":"reused","compromised":true})"}));
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ChatHttpError::auth_required());
  EXPECT_FALSE(fixture.stored_session());
  EXPECT_EQ(expired_events(), std::vector<platform::Json>{platform::Json({{"reason", "refresh_failed"}})});
  EXPECT_TRUE(logout_ran());

  // The next call finds no row and a recorded reason.
  EXPECT_FALSE(call());
  // Only the last event is compared, since the list still holds the one from the first call.
  EXPECT_EQ(expired_events().back(), platform::Json({{"reason", "session_expired"}}));
}

// With nothing to refresh with, no refresh request is made and the session ends at once with the
// same reason as a refused refresh. Unlike there, the row is kept.
TEST_F(CallWithRefreshTest, ARowWithoutARefreshTokenEndsTheSessionButStays) {
  store(std::nullopt);
  fixture.service().script("GET", "/ai/probe", Script::always(unauthorized()));
  EXPECT_FALSE(call());
  EXPECT_TRUE(fixture.requests_to("/account/v1/auth/cli-refresh").empty());
  EXPECT_TRUE(fixture.stored_session());
  EXPECT_EQ(expired_events(), std::vector<platform::Json>{platform::Json({{"reason", "refresh_failed"}})});
}

// These failures do not say that the session is over, so the caller gets the error itself instead
// of auth_required, and the row must remain equal in every field for a later attempt.
TEST_F(CallWithRefreshTest, OtherRefreshFailuresReachTheCallerUnchangedAndKeepTheRow) {
  struct Case {
    const char* name;
    Reply reply;
    std::function<void(const ChatHttpError&)> check;
  };
  const std::string long_body(1000, 'x');
  // The 1000-character body is cut to 256 in the error. The token without exp is an error even
  // though the reply's access_token_expires_in could have given a lifetime.
  const Case cases[] = {
      {"server error keeps 256 characters", Reply{.status = 500, .body = long_body},
       [&](const ChatHttpError& error) { EXPECT_EQ(error, ChatHttpError::server(500, long_body.substr(0, 256))); }},
      {"token without exp",
       rotated(devservice::mint_jwt({{"containerId", "c"}})),
       [](const ChatHttpError& error) { EXPECT_EQ(error, ChatHttpError::parse("no exp in refreshed access JWT")); }},
      {"reply missing a key", ok({{"access_token", kNewToken}}),
       [](const ChatHttpError& error) { EXPECT_EQ(error.kind(), "parse"); }},
      {"no reply in time", Reply{.status = 200, .delay = std::chrono::milliseconds(1500)},
       [](const ChatHttpError& error) { EXPECT_EQ(error.kind(), "network"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool waits_out_the_limit = c.reply.delay > std::chrono::milliseconds(0);
    // For the delayed reply the limit is 500 ms against a delay of 1500 ms, so it surely runs out.
    // The other cases get 5 s, so a slow machine does not turn their error into a network one.
    test_support::SessionFixture local(false, waits_out_the_limit ? std::chrono::milliseconds(500) : std::chrono::seconds(5));
    local.install_tool();
    local.store_session(AppSession{kOldToken, kFuture, "ctr_1", "rt_1", "dev-1"});
    local.service().script("GET", "/ai/probe", Script::always(unauthorized()));
    local.service().script("POST", "/account/v1/auth/cli-refresh", Script::always(c.reply));
    auto result = app::session::call_with_refresh(local.app(), probe);
    ASSERT_FALSE(result);
    c.check(result.error());
    EXPECT_EQ(local.stored_session(), (AppSession{kOldToken, kFuture, "ctr_1", "rt_1", "dev-1"}));
    local.harness().run_until_idle();
    EXPECT_TRUE(local.events("sso:expired").empty());
  }
}

// Callers on threads of their own and service calls on fibers of one I/O thread alike:
// a fiber waiting for the refresh gives up its thread, so the one refreshing goes on.
TEST_F(CallWithRefreshTest, ConcurrentRejectionsShareOneRefresh) {
  for (const bool on_fibers : {false, true}) {
    SCOPED_TRACE(on_fibers ? "service fibers" : "threads");
    test_support::SessionFixture local;
    local.install_tool();
    local.store_session(AppSession{kOldToken, kFuture, "ctr_1", "rt_1", std::nullopt});
    std::atomic<int> refused{0};
    // Answers by the token it is shown, not by a fixed sequence as elsewhere: concurrent calls
    // arrive in no set order, and a sequence could refuse a call that already carries the new
    // token.
    local.service().handle("GET", "/ai/probe", [&](const devservice::RecordedRequest& request) {
      if (bearer_of(request) == kOldToken) {
        ++refused;
        return unauthorized();
      }
      return ok({{"n", 3}});
    });
    Reply slow = rotated(kNewToken);
    // Holds the refresh open long enough for other callers to be refused and to reach the wait for
    // it.
    slow.delay = std::chrono::milliseconds(150);  // later arrivals wait behind the refresh
    local.service().script("POST", "/account/v1/auth/cli-refresh", Script::always(slow));

    const int callers = on_fibers ? 50 : 8;
    std::atomic<int> succeeded{0};
    std::atomic<int> ended{0};
    // Counts the success before the end, so once ended has reached the number of callers,
    // succeeded is final too.
    auto one_call = [&] {
      if (auto result = app::session::call_with_refresh(local.app(), probe); result && *result == json({{"n", 3}})) {
        ++succeeded;
      }
      ++ended;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
      if (on_fibers) {
        local.runtime()->spawn_service(one_call);
      } else {
        threads.emplace_back(one_call);
      }
    }
    // There is nothing to join in the fiber run, where the vector is empty; the wait on the ended
    // count below covers both runs.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(local.eventually([&] { return ended.load() == callers; })) << ended.load() << " of " << callers;

    EXPECT_EQ(succeeded.load(), callers);
    // Not every caller need be refused: one that starts after the refresh finds the new token in
    // the row and succeeds at the first try. At least one refusal must occur, or no refresh would
    // have been needed.
    EXPECT_GE(refused.load(), 1);
    // The central check: however many callers were refused, the refresh token was sent once.
    EXPECT_EQ(local.requests_to("/account/v1/auth/cli-refresh").size(), 1u);
    local.harness().run_until_idle();
    EXPECT_TRUE(local.events("sso:expired").empty());
  }
}

}  // namespace
}  // namespace app::session
