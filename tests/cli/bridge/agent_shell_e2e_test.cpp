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
  static constexpr auto kSilenceLimit = 2000ms;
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
    // s2's script, and the folder s3 has Python run, are ones the agent could write:
    // they never run.
    tool::testing::write_file(home.path() / "config" / "kestrelon" / "mcp-servers.toml",
                              "servers:\n  - {id: s1, command: /usr/bin/python3, args: [" +
                                  std::string(KESTRELON_TEST_DATA) + "/mcp/scripted_server.py]}\n" +
                                  "  - {id: s2, command: /usr/bin/python3, args: [" + (transfer / "server.py").string() +
                                  "]}\n" + "  - {id: s3, command: /usr/bin/python3, args: [" +
                                  (transfer / "mcpsrv").string() + "]}\n");
    // ping every 100 ms, drop after kSilenceLimit of silence, first reconnect after 50 ms
    const auto timings = "100," + std::to_string(kSilenceLimit.count()) + ",50";
    auto spawned = testing::start_agent_shell(KESTRELON_TOOL_BINARY, home.path(),
                                              {{"KESTRELON_BRIDGE_TEST_TIMINGS", timings}});
    ASSERT_TRUE(spawned) << spawned.error();
    daemon = std::move(*spawned);
  }

  void TearDown() override {
    if (daemon) testing::stop_agent_shell(*daemon);
  }

  // Sends `frame` and answers the reply with its id (and type); an empty object, and a
  // failure saying why, when none comes.
  static json ask(devservice::WebsocketSession& gw, const json& frame, const std::string& reply_type) {
    ScriptedGateway::send(gw, frame);
    const auto id = frame.value("id", "");
    auto reply = ScriptedGateway::expect(gw, reply_type, id);
    if (reply) return *reply;
    ADD_FAILURE() << "no " << reply_type << " answered " << id
                  << (gw.is_open() ? "" : ": the daemon closed the connection");
    return json::object();
  }

  // The value at `pointer` ("/policy/allowed") in `frame`, null where there is none: a
  // missing field fails the check that reads it instead of throwing out of the test.
  static json field(const json& frame, const std::string& pointer) {
    const json::json_pointer at(pointer);
    return frame.contains(at) ? frame[at] : json();
  }
};

TEST_F(AgentShellEndToEnd, ServesTheAgentThroughTheGatesAndReconnectsAfterSilence) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the tool server";
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  const auto hello = ScriptedGateway::expect(*gw, "hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ(field(*hello, "/capabilities"), json::array({"shell", "files"})) << hello->dump();
  EXPECT_EQ(field(*hello, "/policy/allowed"), json::array({"echo", "pwd"})) << hello->dump();
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});

  auto ran = ask(*gw, {{"type", "exec"}, {"id", "x1"}, {"cmd", "echo hello"}}, "exec_result");
  EXPECT_EQ(field(ran, "/status"), "exited") << ran.dump();
  EXPECT_EQ(field(ran, "/stdout"), "hello\n");
  EXPECT_EQ(field(ran, "/cwd"), home.path().string());
  auto refused = ask(*gw, {{"type", "exec"}, {"id", "x2"}, {"cmd", "kestrelon policy exec add rm"}}, "exec_result");
  EXPECT_EQ(field(refused, "/status"), "denied") << refused.dump();

  // A write inside the transfer folder, then its read and pull.
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w1"}, {"path", (transfer / "in" / "a.txt").string()}, {"size", 5}});
  const auto ack = ask(*gw, {{"type", "write_chunk"}, {"id", "w1"}, {"data", base::base64::encode("hello")}, {"eof", true}},
                       "write_ack");
  EXPECT_EQ(field(ack, "/ok"), true) << ack.dump();
  EXPECT_EQ(tool::testing::read_file(transfer / "in" / "a.txt"), "hello");
  auto chunk = ask(*gw, {{"type", "read_file"}, {"id", "r1"}, {"path", (transfer / "in" / "a.txt").string()}}, "file_chunk");
  EXPECT_EQ(base::base64::decode(chunk.value("data", "")).value_or(""), "hello") << chunk.dump();
  ScriptedGateway::send(*gw, {{"type", "pull_file"}, {"id", "p1"}, {"laptop_path", (transfer / "in" / "a.txt").string()}});
  const auto begun = ScriptedGateway::expect(*gw, "upload_begin", "p1");
  ASSERT_TRUE(begun) << "no upload_begin" << (gw->is_open() ? "" : ": the daemon closed the connection");
  EXPECT_EQ(field(*begun, "/size"), 5) << begun->dump();

  // Outside the gate: nothing read, nothing written.
  tool::testing::write_file(home.path() / "private.txt", "secret");
  auto denied_read = ask(*gw, {{"type", "read_file"}, {"id", "r2"}, {"path", (home.path() / "private.txt").string()}}, "file_chunk");
  EXPECT_THAT(denied_read.value("error", ""), HasSubstr("read denied: "));
  auto denied_pull = ask(*gw, {{"type", "pull_file"}, {"id", "p2"}, {"laptop_path", (home.path() / "private.txt").string()}}, "upload_chunk");
  EXPECT_THAT(denied_pull.value("error", ""), HasSubstr("pull denied: "));
  auto denied_write = ask(*gw, {{"type", "write_file_begin"}, {"id", "w2"}, {"path", (home.path() / "evil.txt").string()}}, "write_ack");
  EXPECT_EQ(field(denied_write, "/ok"), false) << denied_write.dump();
  EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));

  auto called = ask(*gw, {{"type", "mcp_call"}, {"id", "m1"}, {"server", "s1"}, {"tool", "echo"}, {"arguments", {{"text", "hi"}}}},
                    "mcp_call_result");
  EXPECT_FALSE(called.contains("error")) << called.dump();
  EXPECT_TRUE(called.contains("result")) << called.dump();

  // The gateway falls silent, its pings unanswered: the heartbeat drops the connection and
  // the daemon dials again, with the same policy in its hello.
  auto* again = gateway.next_connection(10s);
  ASSERT_NE(again, nullptr);
  const auto hello_again = ScriptedGateway::expect(*again, "hello");
  ASSERT_TRUE(hello_again);
  EXPECT_EQ(field(*hello_again, "/policy/allowed"), json::array({"echo", "pwd"})) << hello_again->dump();
}

// The agent writes the script a listed server names into the transfer folder, and the
// __main__.py of the folder another names, and asks for a reload: the servers are
// refused with the reason, and the agent's code never runs.
TEST_F(AgentShellEndToEnd, AReloadDoesNotRunAScriptTheAgentWrote) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the tool server";
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});

  const auto marker = home.path() / "agent-code-ran";
  const std::string code = "open(" + json(marker.string()).dump() + ", 'w').write('ran')\n";
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w1"}, {"path", (transfer / "server.py").string()},
                              {"size", code.size()}});
  const auto ack = ask(*gw, {{"type", "write_chunk"}, {"id", "w1"}, {"data", base::base64::encode(code)}, {"eof", true}},
                       "write_ack");
  ASSERT_EQ(field(ack, "/ok"), true) << ack.dump();
  ScriptedGateway::send(*gw, {{"type", "write_file_begin"}, {"id", "w2"},
                              {"path", (transfer / "mcpsrv" / "__main__.py").string()}, {"size", code.size()}});
  const auto main_ack = ask(
      *gw, {{"type", "write_chunk"}, {"id", "w2"}, {"data", base::base64::encode(code)}, {"eof", true}}, "write_ack");
  ASSERT_EQ(field(main_ack, "/ok"), true) << main_ack.dump();

  const auto reloaded = ask(*gw, {{"type", "mcp_reload"}, {"id", "m1"}}, "mcp_reload_result");
  for (const auto& [id, place] : {std::pair{"s2", transfer / "server.py"}, std::pair{"s3", transfer / "mcpsrv"}}) {
    EXPECT_THAT(field(reloaded, std::string("/reload/failed/") + id).dump(),
                ::testing::AllOf(HasSubstr("not started: its argument " + place.string()),
                                 HasSubstr("lies in a folder the agent can write")))
        << reloaded.dump();
  }
  const auto status = ask(*gw, {{"type", "mcp_status"}, {"id", "m2"}}, "mcp_status_result");
  EXPECT_EQ(field(status, "/servers/1/status"), "failed") << status.dump();
  EXPECT_EQ(field(status, "/servers/2/status"), "failed") << status.dump();
  EXPECT_EQ(field(status, "/servers/0/status"), "ready") << status.dump();
  EXPECT_FALSE(fs::exists(marker));
}

// Only silence ends a connection, not a daemon busy for longer than the silence limit:
// a gateway that answers the pings gets the answer of a slow tool call on the
// connection that asked for it.
TEST_F(AgentShellEndToEnd, AToolCallSlowerThanTheSilenceLimitIsAnsweredOnItsConnection) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the tool server";
  auto* gw = gateway.next_connection(20s);
  ASSERT_NE(gw, nullptr);
  ASSERT_TRUE(ScriptedGateway::expect(*gw, "hello"));
  // The tool never answers: the call ends at its own time limit, well past the silence limit.
  const auto late = ask(*gw, {{"type", "mcp_call"}, {"id", "m1"}, {"server", "s1"}, {"tool", "slow"},
                              {"timeout_ms", 2 * kSilenceLimit.count()}},
                        "mcp_call_result");
  EXPECT_THAT(late.value("error", ""), HasSubstr("timed out")) << late.dump();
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
  ASSERT_TRUE(ack) << "no write_ack" << (gw->is_open() ? "" : ": the daemon closed the connection");
  EXPECT_EQ(field(*ack, "/bytes"), content.size()) << ack->dump();
  EXPECT_EQ(tool::testing::read_file(target), content);

  ScriptedGateway::send(*gw, {{"type", "read_file"}, {"id", "r"}, {"path", target}});
  std::string read_back;
  for (std::int64_t seq = 0;; ++seq) {
    const auto chunk = ScriptedGateway::expect(*gw, "file_chunk", "r");
    ASSERT_TRUE(chunk) << "no file_chunk " << seq << (gw->is_open() ? "" : ": the daemon closed the connection");
    ASSERT_EQ(field(*chunk, "/seq"), seq) << chunk->value("error", "");
    read_back += base::base64::decode(chunk->value("data", "")).value_or("");
    if (field(*chunk, "/eof") == true) break;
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
  EXPECT_EQ(field(*hello, "/capabilities"), json::array({"shell"})) << hello->dump();
  ScriptedGateway::send(*gw, {{"type", "hello_ack"}});
  auto ran = ask(*gw, {{"type", "exec"}, {"id", "x1"}, {"cmd", "echo hello"}}, "exec_result");
  EXPECT_EQ(field(ran, "/status"), "exited") << ran.dump();
  EXPECT_EQ(field(ran, "/stdout"), "hello\n");
}

}  // namespace
}  // namespace tool::bridge
