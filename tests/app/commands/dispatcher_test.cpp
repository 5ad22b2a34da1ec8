// The dispatcher through the headless platform: exact lookup, argument errors with the
// page's texts for both kinds of command, where each kind runs, and one answer for every
// invocation, also when a command throws.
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

Json kinds(std::string text, bool flag, std::optional<std::uint64_t> count, std::vector<std::uint8_t> bytes) {
  return {{"text", text}, {"flag", flag}, {"count", count ? Json(*count) : Json()}, {"bytes", bytes}};
}

std::thread::id ran_on;
std::string where() {
  ran_on = std::this_thread::get_id();
  return "ran";
}

std::string thrower() { throw std::runtime_error("boom"); }

std::string who(Context context, std::shared_ptr<platform::Window> window) {
  return std::string(context.command) + " from " + window->label();
}

struct Unregistered {};
std::string needs_state(std::shared_ptr<Unregistered>) { return "unreachable"; }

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
  start(app_commands());
  EXPECT_EQ(call("wallet_get_addresses"), R"(err:"wallet_get_addresses is not built yet")");
  for (const std::string name :
       {"Wallet_get_addresses", "wallet_get_addresses ", "wallet_get_addresse", "wallet_get_addressess", " wallet_get_addresses", ""}) {
    EXPECT_EQ(call(name), "err:\"Command " + name + " not found\"") << name;
  }
}

TEST_F(DispatcherTest, ArgumentsAreReadInOrderWithThePageTexts) {
  start(test_table());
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
      {with("text", 5), "text", "invalid type: integer `5`, expected a string"},
      {with("flag", "true"), "flag", "invalid type: string \"true\", expected a boolean"},
      {with("count", -1), "count", "invalid value: integer `-1`, expected u64"},
      {with("count", 1.5), "count", "invalid type: floating point `1.5`, expected u64"},
      {with("bytes", Json::array({1, 256})), "bytes", "invalid value: integer `256`, expected u8"},
      {with("bytes", nullptr), "bytes", "invalid type: null, expected a sequence"},
      {ok, "bytes", "command {} missing required key bytes"},
  };
  for (const std::string command : {"kinds", "async_kinds"}) {
    for (const Case& c : cases) {
      std::string reason = c.reason;
      if (auto at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, command);
      EXPECT_EQ(call(command, c.payload),
                "err:" + Json("invalid args `" + c.key + "` for command `" + command + "`: " + reason).dump())
          << command << " " << reason;
    }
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

  const Dispatcher dispatch(test_table(), runtime_);
  platform::Answer answer;
  platform::Invocation ghost{"who", Json::object(), "ghost", platform::Reply("who", [&](platform::Answer a) { answer = a; })};
  EXPECT_TRUE(dispatch(harness_->app(), ghost));
  EXPECT_EQ(text_of(answer),
            R"(err:"command who needs the calling window, but the calling web view is not a window's web view")");
}

TEST_F(DispatcherTest, FailuresInsideAreAnswered) {
  start(test_table());
  test_support::LogCapture::instance().clear();
  // The exception's text stays in the log, out of the page's answer.
  EXPECT_EQ(call("sync_thrower"), R"(err:{"kind":"internal","detail":"command sync_thrower failed"})");
  EXPECT_EQ(call("thrower"), R"(err:{"kind":"internal","detail":"command thrower failed"})");
  const auto logged = test_support::LogCapture::instance().events("kestrelon_app_lib::commands");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].field("error"), test_support::CapturedValue("boom"));
  EXPECT_EQ(call("needs_state"),
            R"(err:"command needs_state cannot run: state `app::commands::(anonymous namespace)::Unregistered` is not managed by the application")");
}

// Straight through the handler, counting every answer its reply handle gives.
class Answers {
 public:
  platform::Reply reply(std::string command) {
    return platform::Reply(std::move(command), [this](platform::Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(text_of(answer));
      changed_.notify_all();
    });
  }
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

  Answers async;
  platform::Invocation call_async{"thrower", Json::object(), "main", async.reply("thrower")};
  EXPECT_TRUE(dispatch(harness_->app(), call_async));
  EXPECT_EQ(async.wait_for_one(), std::vector<std::string>{R"(err:{"kind":"internal","detail":"command thrower failed"})"});

  Answers unknown;
  platform::Invocation call_unknown{"nothing", Json::object(), "main", unknown.reply("nothing")};
  EXPECT_FALSE(dispatch(harness_->app(), call_unknown));
  EXPECT_TRUE(call_unknown.reply.pending());  // left for the bridge's not-found answer
  call_unknown.reply.reject("not found");

  runtime_->shutdown();  // every task has ended: a lost reply would have answered by now
  EXPECT_EQ(async.now().size(), 1u);
  EXPECT_EQ(sync.now().size(), 1u);
}

}  // namespace
}  // namespace app::commands
