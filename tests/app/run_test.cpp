// Start-up through the headless platform: what ends it before any window, what the store
// looks like before the first command, and what the main window's events do.
#include "app/run.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_shell/control.h"
#include "app/agent_shell/daemon_files.h"
#include "app/app_state.h"
#include "app/log_capture.h"
#include "app/settings/scratch.h"
#include "app/settings/settings_state.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/store/store.h"
#include "base/http_async.h"
#include "devservice/server.h"
#include "devservice/test_jwt.h"
#include "platform/headless/harness.h"

namespace app {
namespace {

using platform::Json;
using test_support::ScopedEnv;
using test_support::TempFolder;

// A context that succeeds, handed to run and prepare as the function they call to get their
// configuration. The second window starts hidden but still receives events, which lets the tests
// below read from it what the main window causes.
std::expected<platform::AppConfig, std::string> two_windows() {
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.windows = {platform::WindowRecord{.label = "main"},
                    platform::WindowRecord{.label = "floating-chat", .visible = false}};
  return config;
}

// Points the data, configuration and state folders at a scratch directory for the length of one
// test. Members are built in the order they are declared, so the folder must stay above the three
// overrides that take their paths from it; destruction runs the other way, and the overrides go
// before the folder does.
class RunTest : public testing::Test {
 protected:
  // The capture is one object for the whole process. Without the clearing, events of an earlier
  // test would still be there and the first test's check of events.front() could read a line that
  // is not its own.
  void SetUp() override { test_support::LogCapture::instance().clear(); }
  // Has to name the same folder that start-up derives from XDG_DATA_HOME; the tests plant their
  // databases here before calling run or prepare.
  std::filesystem::path data_dir() const { return scratch_.path() / "com.kestrelonhub.app"; }
  // A store as an earlier run (or another version) left it.
  void leave_store(const std::string& sql) const {
    std::filesystem::create_directories(data_dir());
    // Opening creates the database and its tables: the statements passed in insert into
    // schema_migrations, conversation and message without creating them. Guard and store both end
    // with this function, so start-up later opens a database that nobody here still holds.
    auto store = store::Store::open(data_dir() / "kestrelon.db");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto guard = (*store)->lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(guard->connection().execute(sql).has_value());
  }

  // Declared first because the initialisers below call scratch_.path().
  TempFolder scratch_;
  ScopedEnv data_home_{"XDG_DATA_HOME", scratch_.path().string()};
  // The setup hook watches the policy folder and looks at the tool's daemon: never the user's.
  ScopedEnv config_home_{"XDG_CONFIG_HOME", (scratch_.path() / "config").string()};
  // The bridge test further down relies on this value: its tool script writes under
  // KRCHATROOM_HOME, and the test looks for the script's files in the same "state" folder.
  ScopedEnv state_root_{"KRCHATROOM_HOME", (scratch_.path() / "state").string()};
};

// The database file exists but holds 4096 'x' bytes, so opening it fails instead of creating a
// fresh one. Both flags stay false, which fixes the order: the store is opened before the context
// is created, and the context before the application.
TEST_F(RunTest, AStoreThatCannotOpenEndsStartUpWith101) {
  scratch_.write("com.kestrelonhub.app/kestrelon.db", std::string(4096, 'x'));
  bool context_built = false;
  bool app_built = false;
  std::ostringstream errors;
  // The arguments are, in order, the context factory, the check that this is the first instance
  // (true means go on), the factory that builds the application, and the stream for errors.
  const int code = run(
      [&] {
        context_built = true;
        return two_windows();
      },
      [] { return std::expected<bool, std::string>(true); },
      [&](platform::Builder&&, platform::AppConfig) -> std::expected<std::unique_ptr<platform::App>, platform::Error> {
        app_built = true;
        return std::unexpected(platform::Error{"unused"});
      },
      errors);
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(errors.str().starts_with("open local store: ")) << errors.str();
  // The first newline must be the last character: in a text of 30 characters it is found at index
  // 29. An empty text would pass as well, since npos equals 0 - 1 in size_t; the prefix check
  // above rules that out.
  EXPECT_EQ(errors.str().find('\n'), errors.str().size() - 1) << "one line";
  EXPECT_FALSE(context_built);
  EXPECT_FALSE(app_built);
  // The start is logged before the store is tried, so the event is present even though start-up
  // failed, and it is the first one.
  const auto events = test_support::LogCapture::instance().events("kestrelon_app_lib");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().message, "kestrelon app core starting");
  EXPECT_EQ(events.front().field("action"), test_support::CapturedValue(std::string("app_start")));
}

// A migration row numbered 9999 stands for a schema later than this program knows. The store must
// refuse it, and the reason must reach the user through the extra callback as well as the error
// stream.
TEST_F(RunTest, ADatabaseOfANewerVersionIsRefusedWithItsReasonShownToTheUser) {
  // An ASSERT inside leave_store only returns from leave_store. The wrapper turns such a failure
  // into an end of this test, which would otherwise go on with a database that was never prepared.
  ASSERT_NO_FATAL_FAILURE(
      leave_store("INSERT INTO schema_migrations (version, name, applied_at) VALUES (9999, 'later', 1);"));
  std::ostringstream errors;
  std::vector<std::string> shown;
  // The fifth argument, left out in the other tests, receives the reason as text for the user.
  const int code = run(two_windows, [] { return std::expected<bool, std::string>(true); },
                       [](platform::Builder&&, platform::AppConfig) {
                         return std::expected<std::unique_ptr<platform::App>, platform::Error>(
                             std::unexpected(platform::Error{"unused"}));
                       },
                       errors, [&](const std::string& reason) { shown.push_back(reason); });
  EXPECT_EQ(code, 101);
  ASSERT_EQ(shown.size(), 1u) << "the user is told in a message, not only on standard error";
  EXPECT_NE(shown[0].find("a newer version of the application wrote it"), std::string::npos) << shown[0];
  // Both outputs carry the same text; the stream adds just the line end.
  EXPECT_EQ(errors.str(), shown[0] + "\n");
}

// The instance check answers false, meaning another one is running. That is a normal end, so the
// code is 0 and nothing is printed.
TEST_F(RunTest, ASecondInstanceEndsBeforeOpeningAnything) {
  std::ostringstream errors;
  bool context_built = false;
  const int code = run(
      [&] {
        context_built = true;
        return two_windows();
      },
      [] { return std::expected<bool, std::string>(false); },
      [](platform::Builder&&, platform::AppConfig) {
        return std::expected<std::unique_ptr<platform::App>, platform::Error>(std::unexpected(platform::Error{"unused"}));
      },
      errors);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_FALSE(context_built);
  // The scratch folder is new for this test, so the data folder can exist only if start-up created
  // it.
  EXPECT_FALSE(std::filesystem::exists(data_dir())) << "the running instance's store is not touched";
}

// No database was planted, so the store opens normally and start-up gets as far as the context.
// The factory's own text, "no assets", is appended to a fixed prefix.
TEST_F(RunTest, AContextThatFailsEndsStartUpWith101) {
  std::ostringstream errors;
  const int code = run([] { return std::expected<platform::AppConfig, std::string>(std::unexpected("no assets")); },
                       [] { return std::expected<bool, std::string>(true); },
                       [](platform::Builder&&, platform::AppConfig) {
                         return std::expected<std::unique_ptr<platform::App>, platform::Error>(
                             std::unexpected(platform::Error{"unused"}));
                       },
                       errors);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(errors.str(), "the generated application context failed during creation: no assets\n");
}

// The four rows cover each path through the repair: 'sending' and 'streaming' become 'failed' with
// the error 'interrupted', while 'complete' stays as it is and a row that had already failed keeps
// its own error, 'network'. Content is never changed, so the half-received text of m2 survives.
TEST_F(RunTest, UnfinishedRepliesAreFailedBeforeTheAppIsBuilt) {
  ASSERT_NO_FATAL_FAILURE(
      leave_store("INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c', 't', 1, 1);"
                  "INSERT INTO message (id, conversation_id, role, content, status, created_at, error) VALUES"
                  " ('m1', 'c', 'user', 'hi', 'sending', 1, NULL),"
                  " ('m2', 'c', 'agent', 'half', 'streaming', 2, NULL),"
                  " ('m3', 'c', 'agent', 'done', 'complete', 3, NULL),"
                  " ('m4', 'c', 'agent', '', 'failed', 4, 'network');"));
  // prepare returns a builder and a configuration and stops there, so whatever has changed in the
  // rows afterwards was changed before an application existed.
  auto prepared = prepare(two_windows);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  // No application runs here to wind things down, so the test ends the runtime itself and then
  // reads the rows through a store of its own.
  prepared->runtime->shutdown();

  auto store = store::Store::open(data_dir() / "kestrelon.db");
  ASSERT_TRUE(store.has_value());
  auto guard = (*store)->lock();
  auto rows = guard->connection().prepare("SELECT id, content, status, error FROM message ORDER BY id");
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> seen;
  // A step that fails counts as the end of the rows. The list would then be too short, and the
  // comparison below would report it.
  while (rows->step().value_or(false)) {
    // A NULL error is written as "-", so m3 gives "m3 done complete -". The empty content of m4
    // leaves two spaces in a row: "m4  failed network".
    seen.push_back(*rows->column_text(0) + " " + *rows->column_text(1) + " " + *rows->column_text(2) + " " +
                   rows->column_optional_text(3)->value_or("-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"m1 hi failed interrupted", "m2 half failed interrupted",
                                            "m3 done complete -", "m4  failed network"}));
}

// "<event>=<payload>" as the floating chat window received them (events go to every window).
std::vector<std::string> events_of(const platform::headless::WindowState& window) {
  std::vector<std::string> out;
  for (const auto& message : window.messages) {
    // A window's messages are of several kinds; those that are not page events are skipped, and
    // the order of the rest is kept.
    if (const auto* event = std::get_if<platform::PageEvent>(&message)) out.push_back(event->event + "=" + event->payload.dump());
  }
  return out;
}

// Follows the real start, prepare and then on_run_event, and compares the complete list of events
// after each stage, so an extra or repeated event fails the test as surely as a lost one.
TEST_F(RunTest, MainWindowEvents) {
  auto prepared = prepare(two_windows);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  // Builder and configuration are moved out, but prepared must stay alive: its runtime is still
  // needed for the shutdown at the end.
  auto harness = platform::headless::Harness::create(std::move(prepared->builder), std::move(prepared->config));
  harness->start(on_run_event);
  harness->run_until_idle();
  const std::string focused = "window:focused=null";
  const std::string insets = R"(chrome:insets={"left":0.0,"top":0.0,"fullscreen":false})";
  EXPECT_EQ(events_of(*harness->window("floating-chat")), (std::vector<std::string>{focused, insets}))
      << "the main window's first focus";

  // The seven events expected below are the two from the start, one insets each for the lost
  // focus, the resize of main and the theme change, and finally focused plus insets when main gets
  // the focus back.
  harness->set_focus("floating-chat", true);  // main loses focus: insets only
  // Adds nothing to the list: only a resize of the main window sends insets.
  harness->resize("floating-chat", {300, 300});
  harness->resize("main", {900, 700});
  harness->change_theme(platform::Theme::dark);
  harness->set_focus("main", true);
  harness->run_until_idle();
  EXPECT_EQ(events_of(*harness->window("floating-chat")),
            (std::vector<std::string>{focused, insets, insets, insets, insets, focused, insets}));

  // Closing the main window is refused and hides it instead, so it still exists but is no longer
  // visible. The floating window may close, and neither request ends the application.
  EXPECT_FALSE(harness->request_close("main"));
  EXPECT_FALSE(harness->window("main")->destroyed);
  EXPECT_FALSE(harness->window("main")->visible);
  EXPECT_TRUE(harness->request_close("floating-chat"));
  EXPECT_EQ(harness->exit_code(), std::nullopt) << "the application keeps running";

  // These states have to be registered by the time the application runs.
  EXPECT_EQ(harness->app().state<settings::SettingsState>().has_value(), true);
  EXPECT_EQ(harness->app().state<SsoState>().has_value(), true);
  EXPECT_EQ(harness->app().state<BrowserState>().has_value(), true);
  harness->app().request_exit();
  // The exit is only requested by the call above; the harness must go on running events until the
  // exit code appears.
  EXPECT_TRUE(harness->run_until([&] { return harness->exit_code().has_value(); }, std::chrono::seconds(10)));
  prepared->runtime->shutdown();
}

// The exit request closes the service exchange: the calls in flight end at once, and so
// does any started while the application winds down; none is waited out to its limit.
TEST_F(RunTest, TheExitRequestCancelsServiceCalls) {
  // Before the runtime: a call that outlives a failed check still finds them.
  std::mutex mutex;
  std::condition_variable ended;
  // Empty until the late call has ended, which is what the wait further down tests for.
  std::optional<std::string> late;
  auto service = devservice::Server::start();
  ASSERT_TRUE(service) << service.error();
  (*service)->script("GET", "/ai/api/zelto/threads", devservice::Script::always({.status = 200, .stall_before_status = true}));
  ScopedEnv dev_service{"KESTRELON_DEV_SERVICE", (*service)->origin()};
  auto prepared = prepare(two_windows);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  auto harness = platform::headless::Harness::create(std::move(prepared->builder), std::move(prepared->config));
  harness->start(on_run_event);
  {
    // The inner block gives the store's lock back before the commands below run, as they need the
    // session stored here.
    auto state = harness->app().state<AppState>();
    ASSERT_TRUE(state);
    auto guard = (*state)->store->lock();
    ASSERT_TRUE(guard);
    // Token and row carry the same expiry, far in the future, so the session counts as live.
    const std::string token = devservice::mint_access_token("u1", "ctr_1", 4102444800);
    ASSERT_TRUE(session::row::set(guard->connection(), {token, 4102444800, "ctr_1", "rt_1", std::nullopt}, 1));
  }
  // Counts the requests that have reached the service. The script stalls before sending a status,
  // so each request counted is still waiting for its answer.
  auto held = [&] {
    std::size_t count = 0;
    for (const auto& request : (*service)->requests()) count += request.target.starts_with("/ai/api/zelto/threads") ? 1 : 0;
    return count;
  };
  constexpr std::size_t kHeld = 20;
  for (std::size_t i = 0; i < kHeld; ++i) ASSERT_TRUE(harness->invoke("main", "chat_threads_list"));
  // Exit is requested only once all 20 calls have arrived; otherwise some might not have been in
  // flight and the test would show less than it claims.
  ASSERT_TRUE(harness->run_until([&] { return held() == kHeld; }, std::chrono::seconds(10))) << held();

  harness->app().request_exit();
  ASSERT_TRUE(harness->run_until([&] { return harness->exit_code().has_value(); }, std::chrono::seconds(10)));
  // Started after the exit code is known, so it covers a call begun during the winding down. Its
  // own limit of 60 s is far beyond the 10 s waited below: ending in time means it was cancelled,
  // not timed out.
  prepared->runtime->spawn_service([&] {
    auto reply = base::http::await_exchange({.method = "GET",
                                             .url = (*service)->origin() + "/ai/api/zelto/threads",
                                             .headers = {},
                                             .body = std::nullopt,
                                             .time_limit = std::chrono::seconds(60),
                                             .connect_limit = std::nullopt});
    std::lock_guard lock(mutex);
    late = reply ? std::string("answered") : reply.error().message;
    ended.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // The predicate is also checked before waiting, so a call that ended before this line is not
    // missed.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(10), [&] { return late.has_value(); }));
    EXPECT_EQ(*late, "cancelled: the HTTP client was closed");
  }
  prepared->runtime->shutdown();
}


// A start of the bridge under way at quit that would take longer than the quit may: it
// is ended rather than waited out, and no daemon is left behind.
TEST_F(RunTest, AQuitEndsABridgeStartThatWouldOutlastItsTime) {
  // The same folder that the fixture puts into KRCHATROOM_HOME, seen from the test's side.
  const auto root = scratch_.path() / "state";
  // The tool's start: notes itself, takes 5 s, then leaves a daemon holding the pid
  // file's lock as the real one does.
  const auto tool = scratch_.write("tool.sh", R"(#!/bin/sh
root="$KRCHATROOM_HOME"
mkdir -p "$root/cli-shell"
echo $$ > "$root/held"
sleep 5
: > "$root/released"
pidfile="$root/cli-shell/agent.pid"
: > "$pidfile"
setsid flock -o -x -n "$pidfile" sh -c 'echo $$ > "$0"; exec sleep 300' "$pidfile" </dev/null >/dev/null 2>&1 &
)", true);
  auto runtime = std::make_shared<commands::AsyncRuntime>();
  platform::Builder builder;
  // Only the services that the bridge queue needs are registered; this test does not go through
  // prepare.
  builder.manage<session::SessionServices>(session::SessionServices{runtime, {}});
  auto harness = platform::headless::Harness::create(std::move(builder), platform::AppConfig{});
  // Started without a run-event handler, so the test has to make the exit call itself, with a time
  // limit of its own choosing.
  harness->start();
  auto* queue = session::bridge_queue(harness->app());
  ASSERT_NE(queue, nullptr);
  queue->start({tool, identity::Identity{.state = identity::IdentityState::paired, .capabilities = {"shell"}}, {}},
               [](agent_shell::Outcome) {});
  bool held = false;
  // Polls for up to 1500 times 20 ms, or 30 s. The file appears just before the tool's sleep, so
  // seeing it means the start is under way and has about 5 s to go.
  for (int i = 0; i < 1500 && !held; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    held = std::filesystem::exists(root / "held");
  }
  ASSERT_TRUE(held) << "the start never ran the tool";

  // One second is well short of the tool's 5 s sleep, so the start cannot finish within the budget
  // and has to be ended.
  stop_agent_shell_on_exit(harness->app(), QuitBudget(std::chrono::seconds(1)));
  runtime->shutdown();  // as the quit goes on: the ended run's thread is joined
  // The script writes this file right after its sleep and before it launches the daemon, so its
  // absence shows that the run was cut short during the sleep.
  EXPECT_FALSE(std::filesystem::exists(root / "released")) << "the start was waited out past the quit's time";
  EXPECT_FALSE(agent_shell::liveness().running) << "a daemon outlived the quit";
  // Matters when the checks above fail: a daemon left behind would sleep for 300 s. Those checks
  // are EXPECT, not ASSERT, so that this line is still reached.
  agent_shell::signal_stop();
}

}  // namespace
}  // namespace app
