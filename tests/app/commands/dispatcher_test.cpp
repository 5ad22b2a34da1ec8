// The dispatcher through the headless platform: exact lookup, argument errors with the
// page's texts for both kinds of command, where each kind and lane runs, and one answer
// for every invocation, also when a command throws or answers later.
#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/log_capture.h"
#include "platform/headless/harness.h"

namespace app::commands {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// One parameter for each argument shape under test: string, boolean, optional unsigned integer and
// byte list. An absent count is echoed as null.
Json kinds(std::string text, bool flag, std::optional<std::uint64_t> count, std::vector<std::uint8_t> bytes) {
  return {{"text", text}, {"flag", flag}, {"count", count ? Json(*count) : Json()}, {"bytes", bytes}};
}

// Overwritten by each run of where(), on whatever thread that is. Read it only after the command's
// answer has come, and copy it before the next call.
std::thread::id ran_on;
std::string where() {
  ran_on = std::this_thread::get_id();
  return "ran";
}

std::string thrower() { throw std::runtime_error("boom"); }

// Both parameters come from the platform and not from the page, so the table entry lists no
// argument keys.
std::string who(Context context, std::shared_ptr<platform::Window> window) {
  return std::string(context.command) + " from " + window->label();
}

// start() never registers this type as managed state, so needs_state has to fail before its body
// runs.
struct Unregistered {};
std::string needs_state(std::shared_ptr<Unregistered>) { return "unreachable"; }

// Holds whoever passes until opened: long-lived and blocking work.
class Gate {
 public:
  // The predicate covers spurious wakeups and lets a caller who arrives after open() through at
  // once.
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};
// One gate for the whole process, and nothing closes it again: once a test has opened it, later
// passes no longer wait.
Gate gate;
std::string through_gate() {
  gate.pass();
  return "through";
}

// Answers later: the test sends what a dialog's callback would.
std::mutex parked_mutex;
std::condition_variable parked_changed;
std::vector<DeferredAnswer<std::string>> parked;
// Moving the handle into the shared list keeps the invocation unanswered after this function has
// returned and its task has ended.
void park(std::string, DeferredAnswer<std::string> answer) {
  std::lock_guard lock(parked_mutex);
  parked.push_back(std::move(answer));
  parked_changed.notify_all();
}
// The handle dies unsent when the call ends, which must itself produce an error answer.
void drop(DeferredAnswer<std::string>) {}

// The same few functions are registered under several names, so a difference between two results
// comes from the kind or lane and not from the function.
const CommandTable& test_table() {
  static const CommandTable table({
      sync_command<&kinds>("kinds", Owner::core, {"text", "flag", "count", "bytes"}),
      async_command<&kinds>("async_kinds", Owner::core, {"text", "flag", "count", "bytes"}),
      sync_command<&where>("where", Owner::core),
      async_command<&where>("async_where", Owner::core),
      async_command<&thrower>("thrower", Owner::core),
      sync_command<&thrower>("sync_thrower", Owner::core),
      sync_command<&needs_state>("needs_state", Owner::core),
      sync_command<&who>("who", Owner::core),
      own_thread(async_command<&through_gate>("long_lived_wait", Owner::core)),
      blocking(async_command<&through_gate>("blocking_wait", Owner::core)),
      own_thread(async_command<&thrower>("long_lived_thrower", Owner::core)),
      blocking(async_command<&thrower>("blocking_thrower", Owner::core)),
      service_call(async_command<&thrower>("service_thrower", Owner::core)),
      service_call(async_command<&where>("service_where", Owner::core)),
      async_command<&park>("park", Owner::core, {"text"}),
      async_command<&drop>("drop", Owner::core),
  });
  return table;
}

platform::AppConfig one_window() {
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.windows = {platform::WindowRecord{.label = "main"}};
  return config;
}

std::string text_of(const platform::Answer& answer) {
  return answer ? "ok:" + answer->dump() : "err:" + answer.error().dump();
}

// start() hands runtime_ to the dispatcher, so a test that wants another runtime must replace it
// before calling start(). TearDown shuts down whichever one is in place by then.
class DispatcherTest : public testing::Test {
 protected:
  void start(const CommandTable& table) {
    test_support::LogCapture::instance();
    platform::Builder builder;
    builder.on_command(Dispatcher(table, runtime_));
    harness_ = platform::headless::Harness::create(std::move(builder), one_window());
    harness_->start();
  }
  void TearDown() override { runtime_->shutdown(); }

  std::string call(std::string name, platform::Payload payload = Json::object()) {
    auto answer = harness_->call("main", std::move(name), std::move(payload));
    return answer ? text_of(*answer) : "no answer: " + answer.error().message;
  }

  std::shared_ptr<AsyncRuntime> runtime_ = std::make_shared<AsyncRuntime>(AsyncRuntime::Threads{2, 1});
  std::unique_ptr<platform::headless::Harness> harness_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // The real table is used here without any managed state, so the command may well fail; only a
  // "not found" answer would be wrong.
  start(app_commands());
  // The exact name reaches its command, whatever that answers here.
  EXPECT_EQ(call("wallet_get_addresses").find("not found"), std::string::npos);
  // Near misses: other case, trailing space, one letter short, one letter too many, leading space,
  // empty. Trimming, case folding or prefix matching would let one of them through. The error
  // repeats the name unchanged, spaces included.
  for (const std::string name :
       {"Wallet_get_addresses", "wallet_get_addresses ", "wallet_get_addresse", "wallet_get_addressess", " wallet_get_addresses", ""}) {
    EXPECT_EQ(call(name), "err:\"Command " + name + " not found\"") << name;
  }
}

TEST_F(DispatcherTest, ArgumentsAreReadInOrderWithThePageTexts) {
  start(test_table());
  // Leaves out count and bytes. A case that adds only a bad count, such as -1, must therefore
  // report count although bytes is missing too, which shows the reading order. The last case
  // passes it unchanged and fails at bytes, so a missing count is no error.
  const Json ok = {{"text", "a"}, {"flag", true}};
  auto with = [&](const char* key, Json value) {
    Json args = ok;
    args[key] = std::move(value);
    return args;
  };
  struct Case {
    platform::Payload payload;
    std::string key;
    std::string reason;  // empty: succeeds
  };
  const std::vector<Case> cases = {
      {Json::object(), "text", "command {} missing required key text"},
      {Json{{"flag", "yes"}}, "text", "command {} missing required key text"},  // the first parameter fails first
      {Json::array({"a", true}), "text", "command {} missing required key text"},
      {Json{{"Text", "a"}, {"flag", true}}, "text", "command {} missing required key text"},
      {platform::Bytes{1, 2}, "text", "command {} expected a value for key text but the IPC call used a bytes payload"},
      {with("text", nullptr), "text", "invalid type: null, expected a string"},
      {with("text", 5), "text", "invalid type: integer, expected a string"},
      {with("flag", "true"), "flag", "invalid type: string, expected a boolean"},
      {with("count", -1), "count", "invalid value: integer, expected u64"},
      {with("count", 1.5), "count", "invalid type: floating point, expected u64"},
      {with("bytes", Json::array({1, 256})), "bytes", "invalid value: integer, expected u8"},
      {with("bytes", nullptr), "bytes", "invalid type: null, expected a sequence"},
      {ok, "bytes", "command {} missing required key bytes"},
  };
  for (const std::string command : {"kinds", "async_kinds"}) {
    for (const Case& c : cases) {
      std::string reason = c.reason;
      // Puts the command's name in place of the braces: "command {} missing required key text"
      // becomes "command kinds missing required key text". Reasons without braces stay as they
      // are.
      if (auto at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, command);
      EXPECT_EQ(call(command, c.payload),
                "err:" + Json("invalid args `" + c.key + "` for command `" + command + "`: " + reason).dump())
          << command << " " << reason;
    }
    // The accepted side of the rules: 0 and 255 are the ends of the u8 range, a null count reads
    // as absent, and an unknown key is ignored.
    Json full = with("bytes", Json::array({0, 255}));
    full["count"] = nullptr;
    full["extra"] = "ignored";
    EXPECT_EQ(call(command, full), R"(ok:{"text":"a","flag":true,"count":null,"bytes":[0,255]})") << command;
  }
}

TEST_F(DispatcherTest, SynchronousCommandsRunOnTheCallingThreadAsynchronousOnesElsewhere) {
  start(test_table());
  EXPECT_EQ(call("where"), R"(ok:"ran")");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(call("async_where"), R"(ok:"ran")");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST_F(DispatcherTest, PlatformSuppliedParameters) {
  start(test_table());
  EXPECT_EQ(call("who"), R"(ok:"who from main")");

  // Calls the handler directly, because the invocation must carry a label that belongs to no
  // window. It returns true even so: the command was found, and the failure is its answer.
  const Dispatcher dispatch(test_table(), runtime_);
  platform::Answer answer;
  platform::Invocation ghost{"who", Json::object(), "ghost", platform::Reply("who", [&](platform::Answer a) { answer = a; })};
  EXPECT_TRUE(dispatch(harness_->app(), ghost));
  EXPECT_EQ(text_of(answer),
            R"(err:"command who needs the calling window, but the calling web view is not a window's web view")");
}

TEST_F(DispatcherTest, LongLivedAndBlockingCommandsLeaveTheTaskPoolFree) {
  // With a single task worker, any of the four waiting commands that took it would keep
  // async_where from being answered, since the gate opens only after that answer.
  runtime_ = std::make_shared<AsyncRuntime>(AsyncRuntime::Threads{1, 1});
  start(test_table());
  std::vector<std::uint64_t> waiting;
  for (const std::string name : {"long_lived_wait", "long_lived_wait", "long_lived_wait", "blocking_wait"}) {
    waiting.push_back(*harness_->invoke("main", name));
  }
  EXPECT_EQ(call("async_where"), R"(ok:"ran")");
  gate.open();
  for (std::uint64_t id : waiting) {
    ASSERT_TRUE(harness_->run_until([&] { return harness_->answer(id).has_value(); }, 5s));
    EXPECT_EQ(text_of(*harness_->answer(id)), R"(ok:"through")");
  }
}

// Service calls wait on the service exchange's thread, never on the task pool's only one.
TEST_F(DispatcherTest, ServiceCallsRunOffTheTaskPool) {
  runtime_ = std::make_shared<AsyncRuntime>(AsyncRuntime::Threads{1, 1});
  start(test_table());
  EXPECT_EQ(call("async_where"), R"(ok:"ran")");
  // The pool has one thread, so this one id stands for the whole pool. It is copied because
  // service_where writes ran_on again.
  const std::thread::id pool_thread = ran_on;
  EXPECT_EQ(call("service_where"), R"(ok:"ran")");
  EXPECT_NE(ran_on, pool_thread);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST_F(DispatcherTest, ACommandMayAnswerLater) {
  start(test_table());
  // Arguments are checked before the function runs, so a bad call is answered at once and parks
  // nothing.
  EXPECT_EQ(call("park"), "err:" + Json("invalid args `text` for command `park`: command park missing required key text").dump());
  const std::uint64_t id = *harness_->invoke("main", "park", Json{{"text", "a"}});
  {
    // park() runs on another thread; wait until its handle has arrived before checking that no
    // answer was given.
    std::unique_lock lock(parked_mutex);
    ASSERT_TRUE(parked_changed.wait_for(lock, 5s, [] { return !parked.empty(); }));
  }
  harness_->run_until_idle();
  EXPECT_FALSE(harness_->answer(id).has_value()) << "the task ended, the answer is still to come";
  {
    // Sending from the test's thread shows that the handle works outside the task that received
    // it. Clearing the list leaves nothing parked for a later run.
    std::lock_guard lock(parked_mutex);
    parked.front().send("later");
    parked.clear();
  }
  ASSERT_TRUE(harness_->run_until([&] { return harness_->answer(id).has_value(); }, 5s));
  EXPECT_EQ(text_of(*harness_->answer(id)), R"(ok:"later")");
  EXPECT_EQ(call("drop"), R"(err:{"kind":"internal","detail":"command drop ended without an answer"})");
}

TEST_F(DispatcherTest, FailuresInsideAreAnswered) {
  start(test_table());
  // The log capture is shared by the whole process; events left by earlier tests would upset the
  // count below.
  test_support::LogCapture::instance().clear();
  // The exception's text stays in the log, out of the page's answer, on every lane.
  const std::vector<std::string> throwers = {"sync_thrower", "thrower", "long_lived_thrower", "blocking_thrower",
                                             "service_thrower"};
  for (const std::string& name : throwers) {
    EXPECT_EQ(call(name), R"(err:{"kind":"internal","detail":"command )" + name + R"( failed"})");
  }
  const auto logged = test_support::LogCapture::instance().events("kestrelon_app_lib::commands");
  // Exactly one event per throwing command, five in all. They are collected before needs_state is
  // called, so that failure cannot add to them.
  ASSERT_EQ(logged.size(), throwers.size());
  for (const auto& event : logged) EXPECT_EQ(event.field("error"), test_support::CapturedValue("boom"));
  EXPECT_EQ(call("needs_state"),
            R"(err:"command needs_state cannot run: state `app::commands::(anonymous namespace)::Unregistered` is not managed by the application")");
}

// Straight through the handler, counting every answer its reply handle gives.
class Answers {
 public:
  // The callback keeps a pointer to this object, which must therefore outlive every reply it hands
  // out.
  platform::Reply reply(std::string command) {
    return platform::Reply(std::move(command), [this](platform::Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(text_of(answer));
      changed_.notify_all();
    });
  }
  // On a timeout this returns an empty list, so the comparison fails instead of hanging. It
  // returns all answers so far, so an early duplicate shows too.
  std::vector<std::string> wait_for_one() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return !answers_.empty(); });
    return answers_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> answers_;
};

TEST_F(DispatcherTest, EveryInvocationIsAnsweredOnce) {
  start(test_table());
  const Dispatcher dispatch(test_table(), runtime_);

  Answers sync;
  platform::Invocation call_sync{"where", Json::object(), "main", sync.reply("where")};
  EXPECT_TRUE(dispatch(harness_->app(), call_sync));
  EXPECT_EQ(sync.now(), std::vector<std::string>{R"(ok:"ran")"});  // before the handler returned

  for (const std::string name : {"thrower", "long_lived_thrower", "blocking_thrower"}) {
    // Each name gets its own runtime because the loop shuts it down to be sure that its task has
    // ended.
    auto runtime = std::make_shared<AsyncRuntime>(AsyncRuntime::Threads{1, 1});
    Answers async;
    platform::Invocation call_async{name, Json::object(), "main", async.reply(name)};
    EXPECT_TRUE(Dispatcher(test_table(), runtime)(harness_->app(), call_async));
    EXPECT_EQ(async.wait_for_one(),
              std::vector<std::string>{R"(err:{"kind":"internal","detail":"command )" + name + R"( failed"})"});
    runtime->shutdown();  // every task has ended: a second answer would have come by now
    EXPECT_EQ(async.now().size(), 1u) << name;
  }

  // Shut down before the dispatch, so the task is refused and through_gate() never runs. The
  // handler still returns true, and the error answer is already there when it does.
  auto stopped = std::make_shared<AsyncRuntime>(AsyncRuntime::Threads{1, 1});
  stopped->shutdown();
  Answers dropped;
  platform::Invocation call_dropped{"long_lived_wait", Json::object(), "main", dropped.reply("long_lived_wait")};
  EXPECT_TRUE(Dispatcher(test_table(), stopped)(harness_->app(), call_dropped));
  EXPECT_EQ(dropped.now(), std::vector<std::string>{R"(err:{"kind":"internal","detail":"command long_lived_wait ended without an answer"})"})
      << "a task refused after shutdown still has its invocation answered";

  Answers unknown;
  platform::Invocation call_unknown{"nothing", Json::object(), "main", unknown.reply("nothing")};
  // False means the name is unknown and the reply was left untouched. The test then rejects it
  // itself, so this invocation gets its answer too.
  EXPECT_FALSE(dispatch(harness_->app(), call_unknown));
  EXPECT_TRUE(call_unknown.reply.pending());  // left for the bridge's not-found answer
  call_unknown.reply.reject("not found");

  // Checked again after all the other dispatches: the first invocation still has just its one
  // answer.
  EXPECT_EQ(sync.now().size(), 1u);
}

}  // namespace
}  // namespace app::commands
