#include "cli/bridge/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>

#include "base/base64.h"
#include "cli/bridge/backoff.h"
#include "cli/bridge/gateway_url.h"
#include "cli/bridge/scripted_gateway.h"
#include "cli/mcp/scripted_server.h"
#include "cli/mcp/server_list.h"
#include "cli/scratch.h"

namespace tool::bridge {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedGateway;
using namespace std::chrono_literals;

TEST(WebsocketUrl, SchemesAndTrailingSlashes) {
  EXPECT_EQ(websocket_url("https://gw.example//"), "wss://gw.example/ws/cli-shell");
  EXPECT_EQ(websocket_url("http://127.0.0.1:9/gateway/"), "ws://127.0.0.1:9/gateway/ws/cli-shell");
  EXPECT_EQ(websocket_url("gw.example"), "gw.example/ws/cli-shell");
}

TEST(Backoff, DoublesToTheCapAndNeverStartsShortAgain) {
  Backoff backoff({.first = 1000ms, .cap = 30000ms});
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(backoff.next().count());
  EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

class ConnectionTest : public ::testing::Test {
 protected:
  tool::testing::ScratchDir scratch;
  ScriptedGateway gateway;
  shell::ExecPolicy exec_policy{shell::ExecPolicyData{.allow = {"echo", "sleep", "wc"}}};
  shell::FilePolicy file_policy{shell::FilePolicyData{}, shell::FileGateSetup{scratch.path().string(), false, {}}};
  mcp::ServerList servers{scratch.path() / "none.toml"};
  mcp::Proxy proxy{servers, mcp::testing::nothing_off_limits()};
  std::unique_ptr<shell::Confinement> unconfined = shell::Confinement::off();
  Tasks tasks;
  std::stop_source stop;
  // Tasks still waiting when a test ends run in TearDown, and they hold the daemon.
  std::optional<Daemon> held;
  // Ends before the members above: TearDown has asked it to stop.
  std::future<ConnectionEnd> served;

  Daemon& daemon(std::vector<std::string> caps, HeartbeatSettings beat = {}) {
    return held.emplace(Daemon{.url = websocket_url(gateway.base_url()),
                  .bearer = "key-1",
                  .version = "v9",
                  .capabilities = std::move(caps),
                  .exec_policy = exec_policy,
                  .file_policy = file_policy,
                  .confinement = *unconfined,
                  .proxy = proxy,
                  .tasks = tasks,
                  .heartbeat = beat,
                  .home = scratch.path().string()});
  }

  // Serves one connection of `d` on a thread of its own, its end in `served`; the
  // gateway's side of it, none when the daemon did not dial.
  devservice::WebsocketSession* serve(const Daemon& d) {
    served = std::async(std::launch::async, [this, daemon = &d] { return serve_once(stop.get_token(), *daemon); });
    return gateway.next_connection();
  }

  void TearDown() override {
    stop.request_stop();
    tasks.join_all();
  }
};

TEST_F(ConnectionTest, HelloThenServesFramesAndSkipsWhatItCannotRead) {
  auto* gw = serve(daemon({"shell"}));
  ASSERT_NE(gw, nullptr);
  EXPECT_EQ(gw->upgrade().headers.end() != std::ranges::find(gw->upgrade().headers,
                                                             std::pair<std::string, std::string>{"Authorization", "Bearer key-1"}),
            true);
  const auto hello = ScriptedGateway::expect(*gw, "hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["client"], "kestrelon-cli");
  EXPECT_EQ((*hello)["capabilities"], nlohmann::json::array({"shell"}));
  EXPECT_EQ((*hello)["mcp_manifest"], nlohmann::json::array());
  EXPECT_TRUE((*hello)["policy"].contains("builtin_denied"));
  EXPECT_EQ((*hello)["cwd"], scratch.path().string());

  // Undecodable and unknown frames get no answer; the next ones are still served.
  gw->send({false, "not json"});
  ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "bad"}, {"cmd", "echo x"}, {"timeout_ms", "5"}});
  ScriptedGateway::send(*gw, {{"type", "EXEC"}, {"id", "upper"}, {"cmd", "echo x"}});
  ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "e1"}, {"cmd", "echo hi"}});
  ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "e2"}, {"cmd", "rm -rf /"}});
  ScriptedGateway::send(*gw, {{"type", "read_file"}, {"id", "r1"}, {"path", "/etc/hostname"}});
  ScriptedGateway::send(*gw, {{"type", "ping"}});
  std::map<std::string, nlohmann::json> answers;
  for (int i = 0; i < 4; ++i) {
    auto message = gw->receive(10s);
    ASSERT_TRUE(message);
    auto frame = nlohmann::json::parse(message->data);
    answers[frame.value("id", frame["type"].get<std::string>())] = frame;
  }
  EXPECT_EQ(answers["e1"]["stdout"], "hi\n");
  EXPECT_EQ(answers["e2"]["status"], "denied");
  EXPECT_THAT(answers["r1"]["error"].get<std::string>(), HasSubstr("files capability"));
  EXPECT_TRUE(answers.contains("pong"));
  EXPECT_FALSE(answers.contains("bad") || answers.contains("upper"));

  stop.request_stop();
  EXPECT_EQ(served.get().error, "");
  // The daemon has sent its close; the gateway knows of it once it has read it.
  while (gw->receive(10s)) {
  }
  EXPECT_EQ(gw->peer_close_code(), 1000);
}

// The activity view counts failures by these lines: one failed call is one line.
TEST_F(ConnectionTest, AFailedToolCallIsAnsweredAndLoggedOnce) {
  mcp::testing::CapturedLog log;
  auto* gw = serve(daemon({"shell"}));
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  ScriptedGateway::send(*gw, {{"type", "mcp_call"}, {"id", "c1"}, {"server", "nowhere"}, {"tool", "t"}});
  const auto reply = ScriptedGateway::expect(*gw, "mcp_call_result", "c1");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["error"], "no MCP server \"nowhere\" running on this machine");
  stop.request_stop();
  served.get();
  tasks.join_all();
  EXPECT_EQ(log.count_containing("agent-shell: mcp: call nowhere/t failed: "), 1u);
}

std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// However many commands hang, the daemon runs a lane's worth, queues a bounded number
// and answers the rest at once; its threads stay where they were.
TEST_F(ConnectionTest, HangingCommandsDoNotGrowTheThreads) {
  auto* gw = serve(daemon({"shell"}));
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  const auto before = thread_count();
  const auto& limits = tasks.limits();
  const std::size_t sent = 300;
  for (std::size_t i = 0; i < sent; ++i) {
    ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "h" + std::to_string(i)}, {"cmd", "sleep 60"}});
  }
  const std::size_t refused = sent - limits.running - limits.waiting;
  for (std::size_t i = 0; i < refused; ++i) {
    const auto answer = ScriptedGateway::expect(*gw, "exec_result");
    ASSERT_TRUE(answer) << "answer " << i << " of " << refused;
    EXPECT_EQ((*answer)["status"], "error");
    EXPECT_EQ((*answer)["error"],
              "too many commands at once: 16 running and 64 waiting; send it again once one has answered");
  }
  // A lane's threads, and a few the connection itself may start meanwhile.
  EXPECT_LE(thread_count(), before + limits.running + 4);
  // A read is not held up behind them.
  ScriptedGateway::send(*gw, {{"type", "mcp_call"}, {"id", "c1"}, {"server", "nowhere"}, {"tool", "t"}});
  EXPECT_TRUE(ScriptedGateway::expect(*gw, "mcp_call_result", "c1"));
  stop.request_stop();
  served.get();
}

// Frames sent in one burst are served in the order they came: a command sent right after
// an upload's last chunk finds the file in place, however long the chunks take to write.
TEST_F(ConnectionTest, ACommandSentRightAfterAnUploadFindsTheWholeFile) {
  auto* gw = serve(daemon({"shell", "files"}));
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  const std::size_t piece = 64 * 1024;
  const std::size_t pieces = 128;
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w"}, {"path", (scratch.path() / "burst.bin").string()},
                              {"size", piece * pieces}});
  for (std::size_t seq = 0; seq < pieces; ++seq) {
    ScriptedGateway::send(*gw, {{"type", "write_chunk"}, {"id", "w"}, {"seq", seq},
                                {"data", base::base64::encode(std::string(piece, static_cast<char>('a' + seq % 26)))},
                                {"eof", seq + 1 == pieces}});
  }
  ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "after"}, {"cmd", "wc -c burst.bin"}});
  const auto answer = ScriptedGateway::expect(*gw, "exec_result", "after");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["stdout"], std::to_string(piece * pieces) + " burst.bin\n") << answer->dump();
  stop.request_stop();
  served.get();
}

// A command that runs holds up neither the read loop nor the writes: a ping sent after
// it is answered first.
TEST_F(ConnectionTest, APingIsAnsweredWhileACommandRuns) {
  auto* gw = serve(daemon({"shell"}));
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  ScriptedGateway::send(*gw, {{"type", "exec"}, {"id", "slow"}, {"cmd", "sleep 60"}});
  ScriptedGateway::send(*gw, {{"type", "ping"}});
  const auto first = gw->receive(10s);
  ASSERT_TRUE(first) << "no answer to the ping";
  EXPECT_EQ(nlohmann::json::parse(first->data).value("type", ""), "pong") << first->data;
  stop.request_stop();
  served.get();
}

TEST_F(ConnectionTest, SilenceIsDroppedAfterTheLimitAndPingsGoOutBefore) {
  auto* gw = serve(daemon({}, {.period = 50ms, .silence_limit = 300ms}));
  ASSERT_NE(gw, nullptr);
  EXPECT_TRUE(ScriptedGateway::expect(*gw, "ping"));
  const auto end = served.get();
  EXPECT_THAT(end.error, HasSubstr("read: "));
}

TEST_F(ConnectionTest, AMessageOverTheLimitEndsTheConnection) {
  auto* gw = serve(daemon({"shell"}));
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  const std::string exact = R"({"type":"x","pad":")" + std::string(kMaxMessageBytes - 21, 'a') + "\"}";
  ASSERT_EQ(exact.size(), kMaxMessageBytes);
  gw->send({false, exact});
  ScriptedGateway::send(*gw, {{"type", "ping"}});
  EXPECT_TRUE(ScriptedGateway::expect(*gw, "pong"));
  gw->send({false, exact + " "});
  EXPECT_THAT(served.get().error, HasSubstr("read: "));
}

TEST_F(ConnectionTest, ADialThatFailsSaysSo) {
  auto& d = daemon({"shell"});
  d.url = "ws://example.com/ws/cli-shell";
  EXPECT_THAT(serve_once(stop.get_token(), d).error, HasSubstr("dial: "));
}

}  // namespace
}  // namespace tool::bridge
