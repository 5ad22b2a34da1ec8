// The stand-in's cloud agent on the bridge: a daemon that says hello is asked to run the
// agent's command and the outcome is reported; the one-shot clients are asked nothing.
#include "devservice/bridge_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "raw_client_support.h"

namespace devservice {
namespace {

using ::testing::ElementsAre;
using namespace devservice::test_support;

// The tests play the client's side of the bridge by hand over a raw connection and check what the
// configured agent asks and reports. connected() goes through connect, upgrade, hello and
// acknowledgement; a hello with a platform object is then followed by an exec request. The
// server's report callback appends lines under a mutex, and reported() copies them out under the
// same one. Tests that answer the request send a ping and wait for its reply before reading the
// lines, since otherwise they could look too early.
constexpr milliseconds agent_quiet(200);

class BridgeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // The line is copied into a string, so nothing depends on the view once the callback returns.
    install_bridge_routes(*server, BridgeAgent{.command = "uname -sr", .report = [this](std::string_view line) {
                                                 std::lock_guard lock(mutex);
                                                 reports.emplace_back(line);
                                               }});
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. It consumes the
  // acknowledgement, so the next frame a test reads is the agent's request, if there is one.
  RawClient connected(const nlohmann::json& hello) {
    auto client = RawClient::connect(server->port());
    EXPECT_TRUE(client);
    EXPECT_TRUE(client->upgrade(std::string(kBridgePath)));
    EXPECT_TRUE(client->send_frame(1, hello.dump()));
    auto ack = client->read_frame(patience);
    EXPECT_TRUE(ack && nlohmann::json::parse(ack->payload)["type"] == "hello_ack");
    return std::move(*client);
  }

  std::vector<std::string> reported() {
    std::lock_guard lock(mutex);
    return reports;
  }

  std::unique_ptr<Server> server;
  std::mutex mutex;
  std::vector<std::string> reports;
};

TEST_F(BridgeAgentTest, DaemonIsAskedToRunTheCommandAndItsOutcomeReported) {
  RawClient daemon = connected({{"type", "hello"}, {"client", "kestrelon-cli"}, {"platform", {{"os", "linux"}}}});
  auto asked = daemon.read_frame(patience);
  ASSERT_TRUE(asked);
  const auto exec = nlohmann::json::parse(asked->payload);
  EXPECT_EQ(exec["type"], "exec");
  EXPECT_EQ(exec["cmd"], "uname -sr");
  // The server picks the id, and an answer counts only if it repeats it.
  const std::string id = exec["id"];

  // An answer to something else is not the agent's.
  daemon.send_frame(1, nlohmann::json{{"type", "exec_result"}, {"id", "other"}, {"status", "exited"}}.dump());
  // The trailing newline of stdout is dropped in the report: status, exit code and output become
  // "exited 0: Linux 6.1.0".
  daemon.send_frame(1, nlohmann::json{{"type", "exec_result"}, {"id", id}, {"status", "exited"}, {"exit_code", 0},
                                      {"stdout", "Linux 6.1.0\n"}}.dump());
  daemon.send_frame(1, nlohmann::json{{"type", "ping"}}.dump());
  ASSERT_TRUE(daemon.read_frame(patience));  // the pong: every frame before it was handled
  // The match is exact, so it also proves that the answer with id "other" added no line.
  EXPECT_THAT(reported(), ElementsAre("the cloud agent asks the bridge to run `uname -sr`",
                                      "the cloud agent ran `uname -sr` through the bridge: exited 0: Linux 6.1.0"));
}

TEST_F(BridgeAgentTest, RefusalIsReportedWithItsReason) {
  RawClient daemon = connected({{"type", "hello"}, {"client", "kestrelon-cli"}, {"platform", {{"os", "linux"}}}});
  auto asked = daemon.read_frame(patience);
  ASSERT_TRUE(asked);
  const std::string id = nlohmann::json::parse(asked->payload)["id"];
  // A denial carries no exit code; the error text takes the place of the output in the report.
  daemon.send_frame(1, nlohmann::json{{"type", "exec_result"}, {"id", id}, {"status", "denied"},
                                      {"error", "blocked by local exec policy"}}.dump());
  daemon.send_frame(1, nlohmann::json{{"type", "ping"}}.dump());
  ASSERT_TRUE(daemon.read_frame(patience));
  EXPECT_EQ(reported().back(), "the cloud agent ran `uname -sr` through the bridge: denied: blocked by local exec policy");
}

TEST_F(BridgeAgentTest, OneShotClientIsAskedNothing) {
  // The same client name without a platform object is what marks a one-shot client here.
  RawClient client = connected({{"type", "hello"}, {"client", "kestrelon-cli"}});
  // An empty read means that nothing arrived in 200 ms. A passing run waits that out in full, so
  // the limit is kept short.
  EXPECT_FALSE(client.read_frame(agent_quiet));
  EXPECT_TRUE(reported().empty());
}

}  // namespace
}  // namespace devservice
