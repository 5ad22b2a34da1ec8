// Calls to the service wait on the service exchange, never on a pool thread: a service
// that holds every request it gets leaves local commands, healthy routes and quitting as
// they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/agent_config/agent_config_fixture.h"

namespace {

using namespace std::chrono_literals;
using devservice::Script;
using platform::Json;

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// One command of each client, and the route the stand-in holds for it.
struct Held {
  const char* command;
  Json args;
  const char* path;
};

const std::vector<Held>& held_calls() {
  static const std::vector<Held> calls = {
      {"wallet_2fa_status", Json::object(), "/account/v1/private/2fa/status"},
      {"credit_balance", Json::object(), "/credit/api/credits"},
      {"chat_advisor_get_config", Json::object(), "/preview/api/advisor/config"},
      {"chat_threads_list", Json::object(), "/ai/api/zelto/threads"},
      {"chat_models_list", Json{{"threadId", "t1"}}, "/preview/chat/models"},
  };
  return calls;
}

std::string text_of(const platform::Answer& answer) {
  return answer ? "ok:" + answer->dump() : "err:" + answer.error().dump();
}

class ServiceLane : public ::testing::Test {
 protected:
  platform::headless::Harness& harness() { return fixture.session().harness(); }

  std::size_t held_requests() const {
    std::size_t count = 0;
    for (const auto& held : held_calls()) count += fixture.requests_to(held.path).size();
    return count;
  }

  bool answered(std::uint64_t id, std::chrono::milliseconds limit) {
    return harness().run_until([&] { return harness().answer(id).has_value(); }, limit);
  }

  test_support::AgentConfigFixture fixture;
};

// More held calls than the task pool has threads, twice over: each reaches the service at
// once, a local command and a healthy route of the same host answer meanwhile, no thread
// is spent on them, and quitting ends every one of them with its answer.
TEST_F(ServiceLane, HeldServiceCallsStarveNothingAndQuittingEndsThem) {
  for (const auto& held : held_calls()) {
    fixture.service().script("GET", held.path, Script::always({.status = 200, .stall_before_status = true}));
  }
  const std::size_t idle_threads = thread_count();
  const std::size_t count = 2 * std::max(2u, std::thread::hardware_concurrency()) + 2;
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < count; ++i) {
    const Held& held = held_calls()[i % held_calls().size()];
    auto id = harness().invoke("main", held.command, held.args);
    ASSERT_TRUE(id) << id.error().message;
    ids.push_back(*id);
  }
  ASSERT_TRUE(fixture.session().eventually([&] { return held_requests() == count; })) << held_requests() << " of " << count;
  EXPECT_LE(thread_count(), idle_threads + 2);

  const auto settings = harness().invoke("main", "settings_get");
  ASSERT_TRUE(settings);
  ASSERT_TRUE(answered(*settings, 1s)) << "a local command waited behind the held calls";
  EXPECT_TRUE(harness().answer(*settings)->has_value()) << text_of(*harness().answer(*settings));

  const auto healthy = harness().invoke("main", "chat_hooks_get_config");
  ASSERT_TRUE(healthy);
  ASSERT_TRUE(answered(*healthy, 10s));
  EXPECT_TRUE(harness().answer(*healthy)->has_value()) << text_of(*harness().answer(*healthy));

  for (std::uint64_t id : ids) EXPECT_FALSE(harness().answer(id).has_value());
  fixture.session().runtime()->cancel_service_calls();
  for (std::uint64_t id : ids) {
    ASSERT_TRUE(answered(id, 10s));
    const platform::Answer answer = *harness().answer(id);
    ASSERT_FALSE(answer) << text_of(answer);
    EXPECT_EQ(answer.error().value("kind", ""), "network") << text_of(answer);
    EXPECT_NE(answer.error().value("detail", "").find("cancelled"), std::string::npos) << text_of(answer);
  }
}

}  // namespace
