// The bridge queue with a stand-in tool whose "daemon" holds the pid file's lock as the
// real one does: starts and stops take turns, every caller is answered, and quitting
// leaves no daemon behind.
#include "app/agent_shell/bridge_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "app/agent_shell/daemon_files.h"
#include "app/settings/scratch.h"

namespace app::agent_shell {
namespace {

using namespace std::chrono_literals;
using identity::Identity;
using identity::IdentityState;
using test_support::read_text;

// Far beyond what any step here takes; only keeps a broken queue from hanging the run.
constexpr auto kBound = 30s;

// Records each run, then (after $TOOL_DELAY seconds, when set, and while the file hold
// exists) leaves a detached daemon:
// flock holds agent.pid's lock while its child, whose pid the file names, lives; SIGTERM
// ends the child and with it the lock. With --foreground the run lasts as long as that
// daemon and then ends with status 0, as the tool's does.
constexpr const char* kTool = R"(#!/bin/sh
root="$KRCHATROOM_HOME"
pidfile="$root/cli-shell/agent.pid"
echo "$*" >> "$root/runs"
mkdir -p "$root/cli-shell"
[ -n "$TOOL_DELAY" ] && sleep "$TOOL_DELAY"
while [ -e "$root/hold" ]; do sleep 0.05; done  # a run held under way
: > "$pidfile"  # no earlier daemon's pid stands in the file while the new one takes the lock
daemon='echo $$ > "$0"; exec sleep 300'
case " $* " in
  *" --foreground "*) flock -o -x -n "$pidfile" sh -c "$daemon" "$pidfile"; exit 0 ;;
esac
setsid flock -o -x -n "$pidfile" sh -c "$daemon" "$pidfile" </dev/null >/dev/null 2>&1 &
)";

// A loaded machine may take its time to start the stand-in's daemon.
constexpr QueueWaits kPatient{.settle = {.polls = 400, .pause = 25ms}, .gone = {.polls = 400, .pause = 25ms}};

class BridgeQueueTest : public testing::Test {
 protected:
  void TearDown() override {
    std::filesystem::remove(root_.path() / "hold");
    signal_stop();
    EXPECT_TRUE(eventually([] { return !liveness().running; })) << "a daemon outlived the test";
    runtime_.shutdown();
  }

  // Looks at `state` until it holds, for at most kBound.
  static bool eventually(const std::function<bool()>& state) {
    for (const auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
      if (state()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return state();
  }
  // A run of the tool that stays under way until release_run().
  void hold_runs() const { root_.write("hold", ""); }
  void release_run() const { std::filesystem::remove(root_.path() / "hold"); }

  StartRequest request(LaunchOptions options = {}) const {
    return StartRequest{tool_, Identity{.state = IdentityState::paired, .capabilities = {"shell"}}, options};
  }
  int runs() const {
    const auto file = root_.path() / "runs";
    if (!std::filesystem::exists(file)) return 0;
    const std::string text = read_text(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // A Done that fulfils the promise it hands back.
  static std::pair<Done, std::future<Outcome>> answer() {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    return {[promise](Outcome outcome) { promise->set_value(std::move(outcome)); }, std::move(future)};
  }
  static Outcome wait(std::future<Outcome>& future) {
    if (future.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "never answered";
      return std::unexpected(tool::CliError::spawn("never answered"));
    }
    return future.get();
  }

  test_support::TempFolder root_;
  test_support::ScopedEnv state_{"KRCHATROOM_HOME", root_.path().string()};
  test_support::TempFolder config_;
  test_support::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  test_support::ScopedEnv no_delay_{"TOOL_DELAY", std::nullopt};
  std::filesystem::path tool_ = root_.write("tool.sh", kTool, true);
  commands::AsyncRuntime runtime_{{.tasks = 2, .blocking = 2}};
};

TEST_F(BridgeQueueTest, TwoStartsAtOnceRunTheToolOnceAndBothSucceed) {
  BridgeQueue queue(runtime_, kPatient);
  auto [first, first_answer] = answer();
  auto [second, second_answer] = answer();
  queue.start(request(), std::move(first));
  queue.start(request(), std::move(second));
  EXPECT_TRUE(wait(first_answer).has_value());
  EXPECT_TRUE(wait(second_answer).has_value());
  EXPECT_EQ(runs(), 1) << "the second start found the daemon the first brought up";
  EXPECT_TRUE(liveness().running);
}

TEST_F(BridgeQueueTest, AStartAskedWhileAStopSettlesRunsOnceTheStopIsDone) {
  BridgeQueue queue(runtime_, kPatient);
  auto [started, started_answer] = answer();
  queue.start(request(), std::move(started));
  ASSERT_TRUE(wait(started_answer).has_value());
  const std::int32_t first = liveness().pid;
  ASSERT_GT(first, 0);

  auto [stopped, stopped_answer] = answer();
  auto [again, again_answer] = answer();
  queue.stop(std::move(stopped));
  queue.start(request(), std::move(again));
  EXPECT_TRUE(wait(stopped_answer).has_value());
  EXPECT_TRUE(wait(again_answer).has_value());
  EXPECT_EQ(runs(), 2) << "taken, not dropped, and not answered by the daemon being stopped";
  const Liveness now = liveness();
  EXPECT_TRUE(now.running);
  EXPECT_NE(now.pid, first);
}

TEST_F(BridgeQueueTest, RefusalsComeBeforeTheToolAndTheQueueGoesOn) {
  BridgeQueue queue(runtime_, kPatient);
  struct Case {
    Identity identity;
    const char* detail;
  };
  const Case cases[] = {
      {Identity{.state = IdentityState::paired, .capabilities = {"files"}}, "missing_capability"},
      {Identity{.state = IdentityState::paired, .capabilities = {"Shell", "shell "}}, "missing_capability"},
      {Identity{.state = IdentityState::expired, .capabilities = {"shell"}}, "not_paired"},
      {Identity{.state = IdentityState::revoked}, "not_paired"},
  };
  for (const auto& c : cases) {
    auto [done, refused] = answer();
    queue.start(StartRequest{tool_, c.identity, {}}, std::move(done));
    const Outcome outcome = wait(refused);
    ASSERT_FALSE(outcome.has_value()) << c.detail;
    EXPECT_EQ(outcome.error(), tool::CliError::parse(c.detail));
  }
  EXPECT_EQ(runs(), 0);
  EXPECT_FALSE(std::filesystem::exists(launch_opts_file()));

  auto [done, started] = answer();
  queue.start(request({.yolo = true}), std::move(done));
  EXPECT_TRUE(wait(started).has_value()) << "a refusal holds nothing up";
  EXPECT_EQ(read_text(root_.path() / "runs"), "agent-shell --yolo\n");
  EXPECT_EQ(read_text(launch_opts_file()), R"({"foreground":false,"yolo":true})");
}

TEST_F(BridgeQueueTest, AFailedRunIsAnsweredAsTheToolsError) {
  BridgeQueue queue(runtime_, kPatient);
  const auto failing = root_.write("fail.sh", "#!/bin/sh\necho nope >&2\nexit 3\n", true);
  auto [done, failed] = answer();
  queue.start(StartRequest{failing, request().identity, {.foreground = true}}, std::move(done));
  const Outcome outcome = wait(failed);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), tool::CliError::exit(3, "nope\n"));
  EXPECT_EQ(read_text(launch_opts_file()), R"({"foreground":true,"yolo":false})") << "recorded before the run";
}

TEST_F(BridgeQueueTest, ADaemonSlowerThanTheSettleWaitIsAnnouncedWhenItComes) {
  std::promise<void> announced;
  auto heard = announced.get_future();
  BridgeQueue queue(runtime_, QueueWaits{.settle = {.polls = 2, .pause = 1ms}, .late = {.polls = 4000, .pause = 5ms}},
                    [&announced] { announced.set_value(); });
  test_support::ScopedEnv delay("TOOL_DELAY", "0.3");
  // The tool sleeps before it leaves its daemon; the run itself is what takes long here,
  // so the daemon is not up when the short settle wait ends. Started detached: the run
  // answers at once, its daemon comes later.
  const auto slow = root_.write("slow.sh", "#!/bin/sh\nsetsid \"" + tool_.string() + "\" \"$@\" </dev/null >/dev/null 2>&1 &\n", true);
  auto [done, started] = answer();
  queue.start(StartRequest{slow, request().identity, {}}, std::move(done));
  EXPECT_TRUE(wait(started).has_value()) << "not up in time is no error";
  ASSERT_EQ(heard.wait_for(kBound), std::future_status::ready) << "the late daemon was never announced";
  EXPECT_TRUE(liveness().running);
}

TEST_F(BridgeQueueTest, AForegroundDaemonDoesNotHoldTheQueue) {
  BridgeQueue queue(runtime_, kPatient);
  auto [foreground, ended] = answer();
  queue.start(request({.foreground = true}), std::move(foreground));
  auto [stopped, stop_answer] = answer();
  queue.stop(std::move(stopped));
  EXPECT_TRUE(wait(stop_answer).has_value()) << "the stop ran while the foreground run lasted";
  EXPECT_TRUE(wait(ended).has_value()) << "the foreground start answers when its daemon ends";
  EXPECT_FALSE(liveness().running);
}

// Quitting drops what waits its turn, while the start under way goes on past the first
// stop: the daemon it then brings up is stopped all the same.
TEST_F(BridgeQueueTest, QuittingDropsWhatIsQueuedAndStopsTheDaemonOfTheStartUnderWay) {
  BridgeQueue queue(runtime_, kPatient);
  hold_runs();
  auto [held, held_answer] = answer();
  auto [queued, queued_answer] = answer();
  queue.start(request(), std::move(held));
  queue.start(request(), std::move(queued));
  ASSERT_TRUE(eventually([&] { return runs() == 1; })) << "the first start never ran the tool";

  EXPECT_TRUE(queue.close_and_stop(kBound));
  EXPECT_EQ(queued_answer.wait_for(0s), std::future_status::ready) << "the queued start is answered as dropped";
  EXPECT_THROW(queued_answer.get(), std::future_error);
  auto [late, late_answer] = answer();
  queue.start(request(), std::move(late));
  EXPECT_THROW(late_answer.get(), std::future_error) << "nothing is taken after the queue closed";
  queue.stop_and_wait();  // returns at once

  release_run();
  EXPECT_TRUE(queue.outwait_and_stop(kBound, kBound));
  EXPECT_TRUE(wait(held_answer).has_value());
  EXPECT_EQ(runs(), 1);
  EXPECT_FALSE(liveness().running) << "the daemon the held start brought up outlived the quit";
}

TEST_F(BridgeQueueTest, ADaemonSlowerThanTheSettleWaitIsStoppedAtQuit) {
  BridgeQueue queue(runtime_, QueueWaits{.settle = {.polls = 2, .pause = 1ms}, .gone = kPatient.gone,
                                         .late = {.polls = 4000, .pause = 5ms}});
  hold_runs();
  const auto slow = root_.write("slow.sh", "#!/bin/sh\nsetsid \"" + tool_.string() + "\" \"$@\" </dev/null >/dev/null 2>&1 &\n", true);
  auto [done, started] = answer();
  queue.start(StartRequest{slow, request().identity, {}}, std::move(done));
  EXPECT_TRUE(wait(started).has_value()) << "answered before its daemon came";
  EXPECT_TRUE(queue.close_and_stop(kBound));
  release_run();
  EXPECT_TRUE(queue.outwait_and_stop(kBound, kBound));
  EXPECT_EQ(runs(), 1);
  EXPECT_FALSE(liveness().running) << "the late daemon came up after the quit's stop";
}

// A run that never ends is ended once quitting has waited for it; a restart waiting out
// its pause runs nothing more.
TEST_F(BridgeQueueTest, QuittingEndsARunThatOutlastsItsWaitAndStartsNothingNew) {
  BridgeQueue queue(runtime_, kPatient);
  hold_runs();
  auto [held, held_answer] = answer();
  queue.start(request(), std::move(held));
  ASSERT_TRUE(eventually([&] { return runs() == 1; }));
  EXPECT_TRUE(queue.close_and_stop(kBound));
  EXPECT_FALSE(queue.outwait_and_stop(200ms, kBound)) << "the run had to be ended";
  const Outcome ended = wait(held_answer);
  ASSERT_FALSE(ended.has_value());
  EXPECT_NE(ended.error().get<tool::CliError::Exit>(), nullptr) << ended.error().debug();
  release_run();
  EXPECT_FALSE(liveness().running);

  BridgeQueue restarting(runtime_, kPatient);
  std::promise<void> closing;
  auto closed = closing.get_future().share();
  auto [restart, restart_answer] = answer();
  // What to start is named only once the queue has closed.
  restarting.stop_then_start(0ms, [this, closed] { return closed.wait(), std::optional(request()); },
                             std::move(restart));
  EXPECT_TRUE(restarting.close_and_stop(kBound));
  closing.set_value();
  EXPECT_TRUE(restarting.outwait_and_stop(kBound, kBound));
  const Outcome restarted = wait(restart_answer);
  ASSERT_FALSE(restarted.has_value());
  EXPECT_EQ(restarted.error(), tool::CliError::spawn("the application is quitting"));
  EXPECT_EQ(runs(), 1) << "the restart ran the tool while quitting";
}

}  // namespace
}  // namespace app::agent_shell
