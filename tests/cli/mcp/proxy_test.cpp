/*
 * Runs a Proxy against real child processes, mostly Python servers with scripted behaviour. A test
 * writes a server list into a scratch folder, builds a ServerList and a Proxy on it, starts the
 * servers and then looks at states, replies and log lines; reload tests rewrite the list in
 * between. The later fixture adds a file policy and checks that a server is not started from a
 * place the agent can write. Its planted scripts leave a marker file, whose absence shows that
 * they did not run.
 */
#include "cli/mcp/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/bridge/tool_server_places.h"
#include "cli/mcp/frames.h"
#include "cli/mcp/scripted_server.h"
#include "cli/scratch.h"
#include "cli/shell/control_socket.h"
#include "cli/shell/file_gate/file_policy_file.h"
#include "support/recorded_answers.h"

namespace tool::mcp {
namespace {

using ::testing::HasSubstr;
using namespace testing;

// Only id, command, args and a false enabled are written, so anything else set in the config does
// not reach the file. Arguments are quoted without escaping and must not contain a double quote or
// a backslash. Without arguments the bare "args:" line is a YAML null, which has to be read as an
// empty list.
std::string entry(const ServerConfig& config) {
  std::string out = fmt::format("  - id: {}\n    command: {}\n    args:\n", config.id, config.command);
  for (const auto& arg : config.args) out += fmt::format("      - \"{}\"\n", arg);
  if (!config.enabled) out += "    enabled: false\n";
  return out;
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_python()) GTEST_SKIP() << "python3 is needed for the scripted servers";
  }

  void write_list(const std::vector<ServerConfig>& servers) {
    std::string yaml = "servers:\n";
    for (const auto& config : servers) yaml += entry(config);
    tool::testing::write_file(file_, yaml);
    // Each rewrite must look newer than the last one read.
    const auto stamp = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++writes_);
    // Set after the write, which would itself reset the time. The first list is stamped 1 s ahead
    // of the clock and the second 2 s, so two writes in the same instant still differ.
    std::filesystem::last_write_time(file_, stamp);
  }

  // Joins id, state, tool count and error with blanks. An empty error leaves a trailing blank,
  // hence "a ready 3 " in the expectations.
  std::vector<std::string> statuses(Proxy& proxy) {
    std::vector<std::string> out;
    for (const auto& s : proxy.status()) out.push_back(fmt::format("{} {} {} {}", s.id, s.status, s.tools, s.error));
    return out;
  }

  CapturedLog log_;
  // Must stay declared above file_, whose initializer uses it.
  tool::testing::ScratchDir dir_;
  std::filesystem::path file_ = dir_.path() / "mcp-servers.toml";
  // Only grows, and is shared with the policy file's rewrites in ServerPlacesTest.
  int writes_ = 0;
};

TEST_F(ProxyTest, StartsEnabledServersAndReportsEachOnesState) {
  auto off = scripted("off");
  off.enabled = false;
  write_list({scripted("a", {"--tools", "3"}), scripted("b", {"--init-error"}),
              ServerConfig{"c", "/nonexistent/server", {}, {}, true}, off});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});
  // Four servers are listed but three are shown, as a disabled one is left out. A server that
  // fails in initialize carries its error in the status, while one that could not be spawned stays
  // not_started with an empty error and its reason goes to the log.
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("a ready 3 ", "b failed 0 initialize: not today (code -32001)",
                                                       "c not_started 0 "));
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: a ready (3 tools)"), 1u);
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: failed to start b: initialize: not today (code -32001)"), 1u);
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: failed to start c: spawn /nonexistent/server: "), 1u);
  // An empty list must still be an array; a default-made nlohmann::json would dump as null.
  EXPECT_EQ(to_json(std::vector<ServerStatus>{}).dump(), "[]");
}

TEST_F(ProxyTest, CallsPassContentOnAndErrorsAsErrors) {
  write_list({scripted("a"), scripted("b", {"--init-error"})});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});

  // The echo tool returns its arguments as text, so "{}" below shows that absent arguments reach
  // the server as an empty object.
  auto echoed = proxy.call_tool({}, "a", "echo", 0, std::nullopt);
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ(*echoed, nlohmann::json::parse(R"([{"type":"text","text":"{}"}])"));
  auto with_arguments = proxy.call_tool({}, "a", "echo", 0, nlohmann::json{{"q", 1}});
  ASSERT_TRUE(with_arguments.has_value());
  // nlohmann's dump would put no blank after the colon, so this is the server's own text, passed
  // on unchanged.
  EXPECT_EQ((*with_arguments)[0]["text"], R"({"q": 1})");
  // Here the reply comes back as a whole object, where the echo calls gave just the list of
  // content items.
  auto whole = proxy.call_tool({}, "a", "raw", 0, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, nlohmann::json({{"value", 1}}));

  // The first two errors come from the server, the second with its code added. An unknown server
  // is turned down by the proxy itself, so that text has no tools/call prefix.
  const struct {
    std::string server;
    std::string tool;
    std::string error;
  } failures[] = {
      {"a", "fail", "tools/call a/fail: boom"},
      {"a", "nope", "tools/call a/nope: unknown tool nope (code -32602)"},
      {"zz", "echo", "no MCP server \"zz\" running on this machine"},
  };
  for (const auto& f : failures) {
    auto result = proxy.call_tool({}, f.server, f.tool, 0, std::nullopt);
    ASSERT_FALSE(result.has_value()) << f.tool;
    EXPECT_EQ(result.error(), f.error);
  }
  // Server b is listed but failed to start, which must read differently from a server the proxy
  // does not know.
  auto not_ready = proxy.list_tools("b");
  ASSERT_FALSE(not_ready.has_value());
  EXPECT_EQ(not_ready.error(), "server \"b\" is not ready");
}

TEST_F(ProxyTest, ReloadRestartsWhatChangedOrEndedAndStopsWhatWentAway) {
  write_list({scripted("a"), scripted("b")});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});

  // With nothing changed a reload leaves the servers alone. Empty added and removed lists are
  // written as null, an empty failed as {}.
  EXPECT_EQ(proxy.reload({}).to_json().dump(), R"({"added":null,"removed":null,"failed":{}})");

  // One rewrite makes two changes: a gets new arguments, so it is restarted and reported as added,
  // and b is dropped from the list.
  write_list({scripted("a", {"--tools", "1"})});
  auto changed = proxy.reload({});
  EXPECT_EQ(changed.added, std::vector<std::string>{"a"});
  EXPECT_EQ(changed.removed, std::vector<std::string>{"b"});
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: b removed (reload)"), 1u);
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("a ready 1 "));

  // A server that exited is shown as such and started again by the next reload.
  EXPECT_FALSE(proxy.call_tool({}, "a", "quit", 0, std::nullopt).has_value());
  // The exit may be noticed a little after the call fails, so the state is waited for. The tool
  // count stays at 1 after the exit.
  EXPECT_TRUE(eventually([&] { return statuses(proxy) == std::vector<std::string>{"a exited 1 "}; }));
  // The list has not changed since the last reload; the ended process alone is reason to start the
  // server again.
  EXPECT_EQ(proxy.reload({}).added, std::vector<std::string>{"a"});
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("a ready 1 "));

  write_list({scripted("a", {"--tools", "1"}), ServerConfig{"gone", "/nonexistent/x", {}, {}, true}});
  auto failed = proxy.reload({});
  EXPECT_EQ(failed.to_json()["failed"]["gone"], "spawn /nonexistent/x: No such file or directory");
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: failed to start gone (reload): spawn /nonexistent/x"), 1u);
}

// The control socket's status answer in each state a server can be in, as the app's
// tests take it up (support/recorded_answers.h).
TEST_F(ProxyTest, RecordsTheStatusAnswerOfEveryState) {
  auto off = scripted("off");
  off.enabled = false;
  write_list({scripted("ready", {"--tools", "3"}), scripted("refused", {"--init-error"}),
              ServerConfig{"missing", "/nonexistent/server", {}, {}, true}, scripted("quits", {"--tools", "1"}), off});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});
  // Ends this server on purpose, since the recorded answer needs one in the exited state.
  EXPECT_FALSE(proxy.call_tool({}, "quits", "quit", 0, std::nullopt).has_value());
  // Without this wait the answer could still show quits as ready, depending on timing. The size is
  // tested first so that now[3] exists; it is the fourth entry because off is not shown.
  ASSERT_TRUE(eventually([&] {
    const auto now = statuses(proxy);
    return now.size() == 4 && now[3] == "quits exited 1 ";
  }));
  test_support::expect_recorded("tool_mcp_status", shell::answer_control_request(R"({"method":"status"})", proxy, {}));
}

TEST_F(ProxyTest, ARepeatedIdKeepsTheLaterServerAndShowsTwice) {
  write_list({scripted("a", {"--tools", "1"}), scripted("a", {"--tools", "3"})});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});
  // Both entries show the state held under their shared id, so the 3 tools of the later server
  // appear twice.
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("a ready 3 ", "a ready 3 "));
}

TEST_F(ProxyTest, FramesGetTheirReplyShapes) {
  write_list({scripted("a")});
  ServerList list(file_);
  Proxy proxy(list, nothing_off_limits(), quick_timings());
  proxy.start_all({});

  auto listed = answer_frame(proxy, {}, {{"type", "mcp_list"}, {"id", "r1"}, {"server", "a"}});
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["type"], "mcp_list_result");
  EXPECT_EQ((*listed)["id"], "r1");
  // The scripted server offers two tools unless --tools says otherwise.
  EXPECT_EQ((*listed)["tools"].size(), 2u);
  EXPECT_FALSE(listed->contains("error"));

  auto missing = answer_frame(proxy, {}, {{"type", "mcp_list"}, {"id", "r2"}, {"server", "x"}});
  // Comparing the dumped text also fixes the key order and shows that an error reply has no tools
  // key.
  EXPECT_EQ(missing->dump(), R"({"type":"mcp_list_result","id":"r2","server":"x","error":"no MCP server \"x\" running on this machine"})");

  auto called = answer_frame(proxy, {}, {{"type", "mcp_call"}, {"id", "r3"}, {"server", "a"}, {"tool", "fail"}});
  EXPECT_EQ(called->dump(), R"({"type":"mcp_call_result","id":"r3","server":"a","error":"tools/call a/fail: boom"})");
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: call a/fail failed: tools/call a/fail: boom"), 1u);

  auto status = answer_frame(proxy, {}, {{"type", "mcp_status"}, {"id", "r4"}});
  EXPECT_EQ(status->dump(), R"({"type":"mcp_status_result","id":"r4","servers":[{"id":"a","status":"ready","tools":2,"error":""}]})");
  auto reload = answer_frame(proxy, {}, {{"type", "mcp_reload"}, {"id", "r5"}});
  EXPECT_EQ(reload->dump(), R"({"type":"mcp_reload_result","id":"r5","reload":{"added":null,"removed":null,"failed":{}}})");
  // A frame type not handled here gives no value instead of an error reply, so the caller can tell
  // it apart.
  EXPECT_FALSE(answer_frame(proxy, {}, {{"type", "exec"}, {"id", "r6"}}).has_value());
}

// The daemon's servers under a file policy: the transfer folder and write_allow are the
// agent's, the tool binary's folder is first on PATH, and the user's own programs and
// scripts live elsewhere.
class ServerPlacesTest : public ProxyTest {
 protected:
  void SetUp() override {
    // A skip in the base SetUp returns only from that function, so the lines below still run. They
    // do not need Python, and gtest leaves out the test body afterwards.
    ProxyTest::SetUp();
    // Made up front, because copying or writing a script into a folder does not create the folder.
    for (const auto& folder : {transfer_, tools_, bin_, user_bin_}) std::filesystem::create_directories(folder);
    write_file_policy({});
    policy_.emplace(policy_file_, shell::FileGateSetup{transfer_.native(), false, {}});
  }

  // Stamps the file ahead of the clock as write_list does, with the same counter, so a policy
  // rewritten during a test looks newer than the one before.
  void write_file_policy(const shell::FilePolicyData& data) {
    tool::testing::write_file(policy_file_, shell::format_file_policy(data));
    const auto stamp = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++writes_);
    std::filesystem::last_write_time(policy_file_, stamp);
  }

  // Call only after SetUp, which fills policy_. The binary named here is never created; its path
  // only tells which folder is the tool's. The last argument stands for --yolo.
  OffLimitsSource off_limits() { return bridge::tool_server_off_limits(*policy_, bin_ / "kestrelon", false); }

  // A copy of the scripted server, run by python3 from `folder`.
  ServerConfig copied_server(std::string id, const std::filesystem::path& folder) {
    auto config = scripted(std::move(id));
    std::filesystem::copy_file(config.args[0], folder / "server.py", std::filesystem::copy_options::overwrite_existing);
    // The script's path is the first argument, so changing that one entry is enough to run the
    // copy. Working on a copy also keeps plant() from overwriting the shared script.
    config.args[0] = (folder / "server.py").native();
    return config;
  }

  // What the agent would write over a script: code that leaves a mark when it runs.
  void plant(const std::filesystem::path& script) {
    // Dumping the path as JSON adds quotes and escapes that Python reads as a string literal too.
    tool::testing::write_file(script, fmt::format("open({}, 'w').write('ran')\n", nlohmann::json(marker_.native()).dump()));
  }

  // Resolved so that a symbolic link in the temp path, as /tmp is on macOS, cannot make these
  // paths differ from the ones in refusal texts. The members below are built from it, so it must
  // come first.
  std::filesystem::path root_ = std::filesystem::canonical(dir_.path());
  std::filesystem::path transfer_ = root_ / "kestrelon-transfer";
  std::filesystem::path tools_ = root_ / "tools";
  std::filesystem::path bin_ = root_ / "bin";
  std::filesystem::path user_bin_ = root_ / "user-bin";
  std::filesystem::path policy_file_ = root_ / "file-policy.toml";
  std::filesystem::path marker_ = root_ / "agent-code-ran";
  // Optional, so that it can be built in SetUp after the policy file has been written.
  std::optional<shell::FilePolicy> policy_;
};

TEST_F(ServerPlacesTest, AServerWhoseScriptLiesInTheTransferFolderIsRefusedWithTheReason) {
  write_list({scripted("ok"), copied_server("agents", transfer_)});
  ServerList list(file_);
  Proxy proxy(list, off_limits(), quick_timings());
  proxy.start_all({});
  const std::string reason = fmt::format("not started: its argument {}/server.py lies in a folder the agent can write ({})",
                                         transfer_.native(), transfer_.native());
  // The refusal concerns one server only: ok still starts. Unlike a failed spawn, it puts the
  // reason into the status.
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("ok ready 2 ", "agents failed 0 " + reason));
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: failed to start agents: " + reason), 1u);
  const auto listed = proxy.list_tools("agents");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "server \"agents\" is not ready");

  // With --yolo the agent can write anywhere: servers run as listed.
  Proxy unchecked(list, bridge::tool_server_off_limits(*policy_, bin_ / "kestrelon", true), quick_timings());
  // The list and the policy are the same and only the flag differs, which shows that the copied
  // script itself works.
  unchecked.start_all({});
  EXPECT_THAT(statuses(unchecked), ::testing::ElementsAre("ok ready 2 ", "agents ready 2 "));
}

TEST_F(ServerPlacesTest, AReloadDoesNotRunAScriptTheAgentRewrote) {
  write_list({copied_server("s", tools_)});
  ServerList list(file_);
  Proxy proxy(list, off_limits(), quick_timings());
  proxy.start_all({});
  // Fatal on purpose: the steps below make sense only if the server was allowed and running before
  // the policy changed.
  ASSERT_THAT(statuses(proxy), ::testing::ElementsAre("s ready 2 "));

  // The user lets the agent write in the script's folder; the agent rewrites the script,
  // ends the running server and asks for a reload, both ways it can.
  write_file_policy({.write_allow = {(tools_ / "*").native()}});
  // Python has already read the script, so overwriting the file leaves the running server as it is
  // until quit ends it.
  plant(tools_ / "server.py");
  EXPECT_FALSE(proxy.call_tool({}, "s", "quit", 0, std::nullopt).has_value());
  ASSERT_TRUE(eventually([&] { return statuses(proxy) == std::vector<std::string>{"s exited 2 "}; }));

  const std::string reason = fmt::format("not started: its argument {}/server.py lies in a folder the agent can write ({})",
                                         tools_.native(), tools_.native());
  // The second reload finds the server already failed and must check and refuse it again, not pass
  // over it.
  const auto by_socket = shell::answer_control_request(R"({"method":"reload"})", proxy, {});
  EXPECT_EQ(by_socket["reload"]["failed"]["s"], reason);
  const auto by_frame = answer_frame(proxy, {}, {{"type", "mcp_reload"}, {"id", "r1"}});
  ASSERT_TRUE(by_frame);
  EXPECT_EQ((*by_frame)["reload"]["failed"]["s"], reason);
  // The count falls from 2 to 0, so nothing of the earlier run is shown for a refused server.
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("s failed 0 " + reason));
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(ServerPlacesTest, ABareCommandIsNotTakenFromTheToolsFolder) {
  // The same name in the tool's folder, first on PATH, and in the user's folder.
  const auto real = scripted("s");
  // This copy hands over to the scripted server and the one in bin_ only writes the marker, so
  // "ready 2" can come only from the user's folder.
  tool::testing::write_file(user_bin_ / "kestrelon-test-server",
                            fmt::format("#!/bin/sh\nexec {} {}\n", real.command, real.args[0]));
  tool::testing::write_file(bin_ / "kestrelon-test-server", fmt::format("#!/bin/sh\necho ran > {}\n", marker_.native()));
  for (const auto& folder : {bin_, user_bin_}) {
    // A PATH search takes only executable files; without this bit neither copy could be run.
    std::filesystem::permissions(folder / "kestrelon-test-server", std::filesystem::perms::owner_all);
  }
  // An ordinary search would take the copy in bin_, which comes first. The system folders stay on
  // PATH for the commands the servers need, and the named variable keeps the setting until the
  // test ends.
  const tool::testing::ScopedEnv path({{"PATH", bin_.native() + ":" + user_bin_.native() + ":/usr/bin:/bin"}});
  write_list({ServerConfig{"s", "kestrelon-test-server", {}, {}, true}});
  ServerList list(file_);
  Proxy proxy(list, off_limits(), quick_timings());
  proxy.start_all({});
  EXPECT_THAT(statuses(proxy), ::testing::ElementsAre("s ready 2 "));
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

}  // namespace
}  // namespace tool::mcp
