// The real `kestrelon agent-shell --foreground` against a scripted gateway: hello,
// commands, file reads, pulls and writes inside and outside the gate, a tool-server
// call, a silent gateway dropped by the heartbeat and the reconnect that follows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.h"
#include "base/process.h"
#include "cli/bridge/agent_shell_daemon.h"
#include "cli/bridge/scripted_gateway.h"
#include "cli/scratch.h"

namespace tool::bridge {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;
using testing::ScriptedGateway;
using namespace std::chrono_literals;

class AgentShellEndToEnd : public ::testing::Test {
 protected:
  tool::testing::ScratchDir home;
  ScriptedGateway gateway;
  fs::path transfer = home.path() / "kestrelon-transfer";
  std::optional<base::process::PipedChild> daemon;
  json bundle{{"d", gateway.base_url()}, {"k", "kr_e2e-key"}, {"x", {"shell", "files"}}};

  void SetUp() override {
    fs::create_directories(home.path() / "state");
    tool::testing::write_file(home.path() / "state" / "identity.json", bundle.dump());
    fs::create_directories(home.path() / "config" / "kestrelon");
    tool::testing::write_file(home.path() / "config" / "kestrelon" / "exec-policy.toml", "allow:\n  - echo\n  - pwd\n");
    tool::testing::write_file(home.path() / "config" / "kestrelon" / "mcp-servers.toml",
                              "servers:\n  - {id: s1, command: /usr/bin/python3, args: [" +
                                  std::string(KESTRELON_TEST_DATA) + "/mcp/scripted_server.py]}\n");
    // ping every 100 ms, drop after 400 ms of silence, first reconnect after 50 ms
    auto spawned = testing::start_agent_shell(KESTRELON_TOOL_BINARY, home.path(),
                                              {{"KESTRELON_BRIDGE_TEST_TIMINGS", "100,400,50"}});
    ASSERT_TRUE(spawned) << spawned.error();
    daemon = std::move(*spawned);
  }

  void TearDown() override {
    if (daemon) testing::stop_agent_shell(*daemon);
  }

  // Sends `frame` and answers the reply with its id (and type).
  static json ask(devservice::WebsocketSession& gw, const json& frame, const std::string& reply_type) {
    ScriptedGateway::send(gw, frame);
    auto reply = ScriptedGateway::expect(gw, reply_type, frame["id"]);
    return reply ? *reply : json();
  }
};

TEST_F(AgentShellEndToEnd, ServesTheAgentThroughTheGatesAndReconnectsAfterSilence) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the tool server";
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  const auto hello = ScriptedGateway::expect(*gw, "hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["capabilities"], json::array({"shell", "files"}));
  EXPECT_EQ((*hello)["policy"]["allowed"], json::array({"echo", "pwd"}));
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});

  auto ran = ask(*gw, {{"type", "exec"}, {"id", "x1"}, {"cmd", "echo hello"}}, "exec_result");
  EXPECT_EQ(ran["status"], "exited");
  EXPECT_EQ(ran["stdout"], "hello\n");
  EXPECT_EQ(ran["cwd"], home.path().string());
  auto refused = ask(*gw, {{"type", "exec"}, {"id", "x2"}, {"cmd", "kestrelon policy exec add rm"}}, "exec_result");
  EXPECT_EQ(refused["status"], "denied");

  // A write inside the transfer folder, then its read and pull.
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w1"}, {"path", (transfer / "in" / "a.txt").string()}, {"size", 5}});
  const auto ack = ask(*gw, {{"type", "write_chunk"}, {"id", "w1"}, {"data", base::base64::encode("hello")}, {"eof", true}},
                       "write_ack");
  EXPECT_EQ(ack["ok"], true);
  EXPECT_EQ(tool::testing::read_file(transfer / "in" / "a.txt"), "hello");
  auto chunk = ask(*gw, {{"type", "read_file"}, {"id", "r1"}, {"path", (transfer / "in" / "a.txt").string()}}, "file_chunk");
  EXPECT_EQ(*base::base64::decode(chunk["data"].get<std::string>()), "hello");
  ScriptedGateway::send(*gw, {{"type", "pull_file"}, {"id", "p1"}, {"laptop_path", (transfer / "in" / "a.txt").string()}});
  const auto begun = ScriptedGateway::expect(*gw, "upload_begin", "p1");
  ASSERT_TRUE(begun);
  EXPECT_EQ((*begun)["size"], 5);

  // Outside the gate: nothing read, nothing written.
  tool::testing::write_file(home.path() / "private.txt", "secret");
  auto denied_read = ask(*gw, {{"type", "read_file"}, {"id", "r2"}, {"path", (home.path() / "private.txt").string()}}, "file_chunk");
  EXPECT_THAT(denied_read.value("error", ""), HasSubstr("read denied: "));
  auto denied_pull = ask(*gw, {{"type", "pull_file"}, {"id", "p2"}, {"laptop_path", (home.path() / "private.txt").string()}}, "upload_chunk");
  EXPECT_THAT(denied_pull.value("error", ""), HasSubstr("pull denied: "));
  auto denied_write = ask(*gw, {{"type", "write_file_begin"}, {"id", "w2"}, {"path", (home.path() / "evil.txt").string()}}, "write_ack");
  EXPECT_EQ(denied_write["ok"], false);
  EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));

  auto called = ask(*gw, {{"type", "mcp_call"}, {"id", "m1"}, {"server", "s1"}, {"tool", "echo"}, {"arguments", {{"text", "hi"}}}},
                    "mcp_call_result");
  EXPECT_FALSE(called.contains("error")) << called.dump();
  EXPECT_TRUE(called.contains("result"));

  // The gateway falls silent: the heartbeat drops the connection and the daemon dials again.
  auto* again = gateway.next_connection(10s);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(ScriptedGateway::expect(*again, "hello"));
}

// Chunks far larger than the gateway's websocket fragments and the daemon's socket
// buffers go in and come back byte for byte: every piece of every message is kept,
// in order, both ways.
TEST_F(AgentShellEndToEnd, LargeChunksSurviveFragmentedMessagesBothWays) {
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});

  std::string content(3 * 300'001, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  const auto target = (transfer / "big.bin").string();
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w"}, {"path", target}, {"size", content.size()}});
  for (std::size_t at = 0, seq = 0; at < content.size(); at += 300'001, ++seq) {
    json chunk{{"type", "write_chunk"}, {"id", "w"}, {"seq", seq}, {"data", base::base64::encode(content.substr(at, 300'001))},
               {"eof", at + 300'001 >= content.size()}};
    ScriptedGateway::send(*gw, chunk);
  }
  const auto ack = ScriptedGateway::expect(*gw, "write_ack", "w");
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["bytes"], content.size()) << ack->dump();
  EXPECT_EQ(tool::testing::read_file(target), content);

  ScriptedGateway::send(*gw, {{"type", "read_file"}, {"id", "r"}, {"path", target}});
  std::string read_back;
  for (std::int64_t seq = 0;; ++seq) {
    const auto chunk = ScriptedGateway::expect(*gw, "file_chunk", "r");
    ASSERT_TRUE(chunk);
    ASSERT_EQ((*chunk)["seq"], seq);
    read_back += *base::base64::decode(chunk->value("data", ""));
    if ((*chunk)["eof"] == true) break;
  }
  EXPECT_EQ(read_back, content);
}

// Bundles handed out before capabilities existed carry no list: they were shell logins.
class AgentShellWithoutCapabilityList : public AgentShellEndToEnd {
 protected:
  AgentShellWithoutCapabilityList() { bundle.erase("x"); }
};

TEST_F(AgentShellWithoutCapabilityList, AnnouncesAndServesTheShell) {
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  const auto hello = ScriptedGateway::expect(*gw, "hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["capabilities"], json::array({"shell"}));
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});
  auto ran = ask(*gw, {{"type", "exec"}, {"id", "x1"}, {"cmd", "echo hello"}}, "exec_result");
  EXPECT_EQ(ran["status"], "exited") << ran.dump();
  EXPECT_EQ(ran["stdout"], "hello\n");
}

}  // namespace
}  // namespace tool::bridge
