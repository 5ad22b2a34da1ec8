/*
 * Checks the live connection that brings server updates to the page, from single frames up to the
 * running task. handle_frame turns one frame into at most one page event, build_ws_url and
 * endpoint_of work out where to connect, and connect_and_pump serves one connection. spawn_sync_ws
 * runs the task around them, which reconnects after a close and refreshes an expired token until
 * it is stopped or the refresh is refused. The task tests script the service and store a session
 * before they spawn it.
 */
#include "app/chat/sync_ws.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/chat/chat_fixture.h"
#include "app/chat/sync_ws_connection.h"
#include "app/chat/sync_ws_frames.h"
#include "base/time.h"
#include "devservice/preview_routes.h"
#include "devservice/test_jwt.h"

namespace app::chat {
namespace {

using platform::Json;

TEST(SyncWsFrames, BecomePageEvents) {
  // The expected text is the event name, a space and the payload, and an empty text means that no
  // event is sent. Fields of the wrong type fall back to a default: run_id 5 becomes "" and the
  // timestamp "soon" becomes 0.0. For titles a payload that is present wins over data even when it
  // is null, and an empty title is dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"task_status"})", "chat:task_status null"},
      {R"({"type":"task_status_batch","data":{"tasks":[]}})", R"(chat:task_status {"tasks":[]})"},
      {R"({"type":"task_progress","data":{"run_id":5,"label":"L","target_agent":"a","event_type":"agent_start","event_data":{"x":1},"timestamp":3,"thread_id":"t"}})",
       R"(chat:task_progress {"runId":"","label":"L","agentId":"a","eventType":"agent_start","eventData":{"x":1},"timestamp":3.0,"threadId":"t"})"},
      {R"({"type":"task_progress","data":{"timestamp":"soon"}})",
       R"(chat:task_progress {"runId":"","label":"","agentId":"","eventType":"","eventData":null,"timestamp":0.0,"threadId":""})"},
      {R"({"type":"thread:title_updated","data":{"thread_id":"t","title":"New"}})",
       R"(chat:thread_title {"conversation_id":"t","title":"New"})"},
      {R"({"type":"thread:title_updated","payload":null,"data":{"thread_id":"t","title":"New"}})", ""},
      {R"({"type":"thread:title_updated","payload":{"thread_id":"t","title":""}})", ""},
      {"pong", ""},
      {"[1]", ""},
      {R"({"data":{}})", ""},
  };
  for (const auto& [frame, expected] : cases) {
    std::string got;
    sync_ws::handle_frame([&](std::string_view event, Json payload) { got = std::string(event) + " " + payload.dump(); },
                          frame);
    EXPECT_EQ(got, expected) << frame;
  }
}

TEST(SyncWsUrl, EncodesTheUserAndPicksTheTransport) {
  // Reserved characters in both query values are escaped: the space becomes %20, the plus %2B and
  // the slash %2F. A bare plus could be read as a space at the other end.
  EXPECT_EQ(sync_ws::build_ws_url("https://preview.example", "a b+c", "t/k"),
            "wss://preview.example/ws/sync?user_id=a%20b%2Bc&token=t%2Fk");
  EXPECT_EQ(sync_ws::build_ws_url("http://127.0.0.1:9/preview", "u", "t"), "ws://127.0.0.1:9/preview/ws/sync?user_id=u&token=t");
  // Plain http stays unencrypted for the loopback address alone. Any other host is raised to wss,
  // so the token in the query does not travel in the clear.
  EXPECT_EQ(sync_ws::build_ws_url("http://example.com", "u", "t"), "wss://example.com/ws/sync?user_id=u&token=t");
  // The address is split for the handshake: the authority keeps the port, and the target keeps
  // both the path and the query.
  auto endpoint = sync_ws::endpoint_of("ws://127.0.0.1:9/preview/ws/sync?user_id=u");
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_EQ(endpoint->authority, "127.0.0.1:9");
  EXPECT_EQ(endpoint->target, "/preview/ws/sync?user_id=u");
  EXPECT_FALSE(sync_ws::endpoint_of("ws://example.com/ws/sync").has_value());  // plain only to loopback
}

// Waits between attempts are cut to 20 ms so that reconnecting takes little time, while the limits
// stay at 2000 ms so that a slow machine does not run into them.
const SyncWsTimings kFast{.back_off_unit = std::chrono::milliseconds(20),
                          .no_session_wait = std::chrono::milliseconds(20),
                          .warm_up_limit = std::chrono::milliseconds(2000),
                          .pump = {.tick = std::chrono::milliseconds(50), .stall = std::chrono::milliseconds(2000),
                                   .connect_limit = std::chrono::milliseconds(2000)}};

TEST(SyncWs, RelaysFramesReconnectsAndStops) {
  test_support::ChatFixture fixture;
  devservice::script_live_task_socket(
      fixture.service(),
      {.frames = {R"({"type":"thread:title_updated","payload":{"thread_id":"t1","title":"Hello"}})"},
       .close_after_frames = true});
  fixture.store_session({.access_token = devservice::mint_access_token("u1", "ctr-1", 4102444800),
                         .expires_at = 4102444800,
                         .container_id = "ctr-1"});
  SyncWsHandle handle = spawn_sync_ws(fixture.app(), kFast);
  // The server closes after each frame: every reconnect brings the frame again.
  ASSERT_TRUE(fixture.eventually([&] { return fixture.events("chat:thread_title").size() >= 2; }));
  EXPECT_EQ(fixture.events("chat:thread_title")[0].dump(), R"({"conversation_id":"t1","title":"Hello"})");
  // Called on the spot to pick the socket requests out of everything the service has recorded.
  const auto upgrades = [&] {
    std::vector<devservice::RecordedRequest> found;
    for (auto& r : fixture.service().requests()) {
      if (r.target.starts_with("/preview/ws/sync")) found.push_back(r);
    }
    return found;
  }();
  ASSERT_FALSE(upgrades.empty());
  // The connection has to name the session's container in this header, since the address itself
  // does not say which one is meant.
  EXPECT_TRUE(std::ranges::any_of(upgrades.front().headers,
                                  [](const auto& h) { return h.first == "fly-force-instance-id" && h.second == "ctr-1"; }));
  // send_stop() tells whether there was still a task to take the signal: true while it runs, false
  // once stop_and_join() has returned.
  EXPECT_TRUE(handle.send_stop());
  handle.stop_and_join();
  EXPECT_FALSE(handle.send_stop());  // the task has ended
}

TEST(SyncWs, ExpiredTokenIsRefreshedBeforeReconnecting) {
  test_support::ChatFixture fixture;
  // The new token has to be valid by the real clock, so its expiry is counted from now. The stored
  // one expired at 1000 seconds, long in the past.
  const std::string fresh = devservice::mint_access_token("u1", "ctr-1", base::time::now_s() + 3600);
  fixture.service().script(
      "POST", "/account/v1/auth/cli-refresh",
      devservice::Script::always({.status = 200,
                                  .body = nlohmann::json{{"access_token", fresh},
                                                         {"refresh_token", "r2"},
                                                         {"access_token_expires_in", 3600},
                                                         {"refresh_token_expires_in", 86400}}
                                              .dump()}));
  // The socket stays open after its frame, so the event does not depend on a reconnect after a
  // normal close.
  devservice::script_live_task_socket(
      fixture.service(), {.frames = {R"({"type":"task_status","data":{"run_id":"r"}})"}, .close_after_frames = false});
  fixture.store_session({.access_token = devservice::mint_access_token("u1", "ctr-1", 1000),
                         .expires_at = 1000,
                         .container_id = "ctr-1",
                         .refresh_token = "r1"});
  SyncWsHandle handle = spawn_sync_ws(fixture.app(), kFast);
  // The stand-in turns the expired token away; the refreshed one gets the frame.
  ASSERT_TRUE(fixture.eventually([&] { return !fixture.events("chat:task_status").empty(); }));
  EXPECT_EQ(fixture.events("chat:task_status")[0].dump(), R"({"run_id":"r"})");
  // The connection is still open here, so the task has to be ended and joined while the fixture it
  // uses exists.
  handle.stop_and_join();
}

TEST(SyncWs, RefusedRefreshEndsTheTask) {
  test_support::ChatFixture fixture;
  // A 401 to the refresh means the session cannot be renewed, so the task gives up. After a closed
  // connection it would try again.
  fixture.service().script("POST", "/account/v1/auth/cli-refresh",
                           devservice::Script::always({.status = 401, .body = "{}"}));
  fixture.store_session({.access_token = devservice::mint_access_token("u1", "ctr-1", 1000),
                         .expires_at = 1000,
                         .container_id = "ctr-1",
                         .refresh_token = "r1"});
  SyncWsHandle handle = spawn_sync_ws(fixture.app(), kFast);
  ASSERT_TRUE(fixture.eventually([&] { return !handle.send_stop(); }));  // ended on its own
}

// Signing out or quitting while the host's name is still being looked up ends the
// connection at once: the lookup, which nothing can interrupt, is left to finish alone.
TEST(SyncWsConnection, AStopDuringTheHostLookupDoesNotWaitForIt) {
  // Shared with the lookup's thread, which outlives the connection by design.
  struct Stuck {
    std::mutex mutex;
    std::condition_variable changed;
    // These flags follow the lookup through its stages: it has begun, the test lets it go on, it
    // has finished. All three are read and written under the mutex.
    bool asked = false;
    bool released = false;
    bool returned = false;
  };
  // Both the test and the callback hold a reference, so the state lives until the later of the two
  // is done with it.
  auto stuck = std::make_shared<Stuck>();
  sync_ws::PumpCallbacks callbacks;
  callbacks.lookup = [stuck](const std::string&) -> std::expected<std::vector<std::string>, std::string> {
    std::unique_lock lock(stuck->mutex);
    stuck->asked = true;
    stuck->changed.notify_all();
    // Bounded only so that a stop that waits for it fails here instead of hanging.
    stuck->changed.wait_for(lock, std::chrono::seconds(30), [&] { return stuck->released; });
    stuck->returned = true;
    stuck->changed.notify_all();
    return std::vector<std::string>{"127.0.0.1"};
  };
  const sync_ws::Endpoint endpoint{.tls = false, .host = "slow-name-server.test", .port = "9", .authority = "x",
                                   .target = "/ws/sync"};
  StopSignal stop;
  // Written by the pump thread and read after join(), which orders the two accesses, so no lock is
  // needed.
  std::optional<sync_ws::PumpEnd> end;
  std::thread pump([&] { end = sync_ws::connect_and_pump(endpoint, {}, {}, callbacks, stop); });
  {
    std::unique_lock lock(stuck->mutex);
    // Waits until the lookup has really begun. A stop raised earlier could end the connection
    // before there was a lookup to be stuck in.
    stuck->changed.wait(lock, [&] { return stuck->asked; });
  }
  stop.raise();
  pump.join();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, sync_ws::PumpEndKind::stopped);
  // While this lock is held the lookup cannot set `returned`, so the check and the release that
  // follows see one steady state.
  std::unique_lock lock(stuck->mutex);
  EXPECT_FALSE(stuck->returned) << "the stop waited for the lookup";
  // Lets the lookup go at once, so that its thread does not sit out the 30 seconds. The wait below
  // gives up the lock, which the lookup needs in order to finish.
  stuck->released = true;
  stuck->changed.notify_all();
  // The lookup then answers into a connection that is gone, which it must not touch.
  stuck->changed.wait(lock, [&] { return stuck->returned; });
}

}  // namespace
}  // namespace app::chat
