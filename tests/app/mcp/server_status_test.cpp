// The daemon's status records as the page sees them, and the two page commands over a
// peer playing the daemon: a status list, a reload passed through, a daemon not running.
#include "app/mcp/server_status.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/commands/command_harness.h"
#include "app/mcp/socket_peer.h"
#include "app/settings/scratch.h"
#include "base/process.h"

namespace app::mcp {
namespace {

using nlohmann::json;

TEST(McpServerStatus, RecordsTakeWhatTheyUnderstandAndDefaultTheRest) {
  struct Case {
    json record;
    McpServerStatus expected;
  };
  // Each field is judged by itself, so one bad value does not spoil the others. A tool count must
  // be an integer that fits a signed 64-bit one: 3.0, "3" and the largest unsigned value all
  // become 0, while the largest signed value passes unchanged. A status that is missing or not
  // text reads "unknown", and a record that is no object gets all the defaults.
  const std::vector<Case> cases = {
      {{{"id", "fs"}, {"status", "failed"}, {"tools", 0}, {"error", "exec: no such file"}},
       {"fs", "failed", 0, "exec: no such file"}},
      {{{"id", "a"}, {"status", "ready"}, {"tools", 3.0}}, {"a", "ready", 0, ""}},  // a fraction-typed 3
      {{{"id", "b"}, {"tools", 7}}, {"b", "unknown", 7, ""}},
      {{{"id", 5}, {"status", true}, {"tools", "3"}, {"error", nullptr}}, {"", "unknown", 0, ""}},
      {{{"tools", std::numeric_limits<std::uint64_t>::max()}}, {"", "unknown", 0, ""}},
      {{{"tools", std::numeric_limits<std::int64_t>::max()}}, {"", "unknown", std::numeric_limits<std::int64_t>::max(), ""}},
      {"not an object", {"", "unknown", 0, ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(status_from_record(c.record), c.expected) << c.record.dump();
  // The error key is written even when it is empty.
  EXPECT_EQ(McpServerStatus({"a", "ready", 2, ""}).to_json().dump(), R"({"id":"a","status":"ready","tools":2,"error":""})");
}

TEST(McpServerStatus, OnlyAServersListIsAStatusAnswer) {
  const auto empty = statuses_from_answer(json{{"servers", json::array()}});
  ASSERT_TRUE(empty) << "no enabled servers is an empty list, not an error";
  EXPECT_TRUE(empty->empty());
  // An answer in which the daemon reports an error of its own lands here too: its text is not
  // passed on, and the caller sees only the malformed response.
  for (const json& answer : {json{{"error", "unknown method: x"}}, json{{"servers", json::object()}}, json::array(),
                             json("servers")}) {
    EXPECT_EQ(statuses_from_answer(answer), std::unexpected(tool::CliError::parse("malformed status response")))
        << answer.dump();
  }
}

// Both commands run against a temporary state root. root_ has to come first, because state_root_
// takes its path during initialisation.
class McpServerCommands : public testing::Test {
 protected:
  std::filesystem::path socket() const { return root_.path() / "cli-shell" / "ctl.sock"; }
  test_support::TempFolder root_;
  test_support::ScopedEnv state_root_{"KRCHATROOM_HOME", root_.path().string()};
  test_support::CommandHarness h_;
};

TEST_F(McpServerCommands, StatusAndReloadOverTheSocket) {
  // No peer has been started yet, so the socket file is missing. The raw string needs its x
  // delimiter because the text itself contains a bracket followed by a quote, which would end a
  // plain one.
  EXPECT_EQ(h_.call("mcp_servers_status"),
            R"x(err:{"kind":"parse","detail":"agent-shell IPC socket not found (is the daemon running?)"})x");
  {
    // The list keeps the daemon's order, b before a, and the second record shows the defaults
    // filled in for missing tools and error.
    test_support::SocketPeer daemon(
        socket(), R"({"servers":[{"id":"b","status":"ready","tools":4,"error":""},{"id":"a","status":"not_started"}]})" "\n");
    EXPECT_EQ(h_.call("mcp_servers_status"),
              R"(ok:[{"id":"b","status":"ready","tools":4,"error":""},)"
              R"({"id":"a","status":"not_started","tools":0,"error":""}])");
  }
  // The first peer's socket file must be gone before the second can bind to the same path.
  std::filesystem::remove(socket());
  {
    // The reload's answer is the daemon's, whatever it holds: an error answer included.
    test_support::SocketPeer daemon(socket(), R"({"error":"bad request: x"})" "\n");
    EXPECT_EQ(h_.call("mcp_servers_reload"), R"(ok:{"error":"bad request: x"})");
    EXPECT_EQ(daemon.request(), "{\"method\":\"reload\"}\n");
  }
}

// The real `kestrelon agent-shell --foreground`, its gateway unreachable (it keeps
// retrying), serving its control socket: the client and the daemon must meet at the same
// path and speak the same lines.
class McpServersAgainstTheToolDaemon : public testing::Test {
 protected:
  // Writes the identity and the server list before starting the daemon, so both are in place when
  // it first reads them.
  void SetUp() override {
    home_.write("state/identity.json", R"({"d":"http://127.0.0.1:1","k":"kr_test-key","x":["shell"]})");
    std::string servers = "servers:\n  - {id: gone, command: /nonexistent/tool-server}\n"
                          "  - {id: off, command: /bin/true, enabled: false}\n";
    // The Python server is listed only where the interpreter exists, and the test repeats this
    // check to know how many servers to expect. Its "--tools 3" is the source of the 3 tools
    // expected there.
    if (std::filesystem::exists("/usr/bin/python3")) {
      servers += "  - {id: py, command: /usr/bin/python3, args: [" + std::string(KESTRELON_TEST_DATA) +
                 "/mcp/scripted_server.py, --tools, '3']}\n";
    }
    home_.write("config/kestrelon/mcp-servers.toml", servers);
    // The call that runs the daemon lasts as long as the process does, so it gets a thread of its
    // own. KRCHATROOM_HOME must name the same folder as state_root_, or the client would look for
    // the socket in another place.
    daemon_ = std::thread([this] {
      const base::process::Command command{
          .program = KESTRELON_TOOL_BINARY,
          .args = {"agent-shell", "--foreground"},
          .env = {{"HOME", home_.path().string()},
                  {"KRCHATROOM_HOME", (home_.path() / "state").string()},
                  {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                  {"XDG_DATA_HOME", (home_.path() / "data").string()},
                  {"KESTRELON_DEV_SERVICE", ""},
                  {"KRCHILD", ""},
                  {"KRCHILD_NO_SELF_UPDATE", "1"}}};
      (void)base::process::stream(command, {.on_start = [this](pid_t pid) { pid_ = pid; }, .on_stdout = [](std::string_view) {}},
                                  {.time_limit = std::chrono::seconds(60)});
    });
  }
  void TearDown() override {
    // A test that ends early can get here before the pid is known, so this waits up to 200 × 10 ms
    // = 2 s for it. Without a pid no signal is sent, and the join below lasts until the daemon
    // ends by other means.
    for (int i = 0; i < 200 && pid_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A negative pid addresses the whole process group, so children that stayed in the daemon's
    // group are signalled too. The check for a positive pid matters, because kill with 0 would hit
    // the test program's own group.
    if (pid_ > 0) ::kill(-pid_, SIGTERM);
    // Destroying a thread that was not joined terminates the program, and this one still uses the
    // fixture's members.
    daemon_.join();
  }
  // Waits (bounded) for the daemon to serve its socket.
  bool socket_served() {
    // Gives up after 400 × 25 ms = 10 s. Only the presence of the file is checked.
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(home_.path() / "state" / "cli-shell" / "ctl.sock")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  test_support::TempFolder home_;
  test_support::ScopedEnv state_root_{"KRCHATROOM_HOME", (home_.path() / "state").string()};
  // Zero means not started yet. It is atomic because the daemon's thread sets it while TearDown
  // polls it.
  std::atomic<pid_t> pid_{0};
  std::thread daemon_;
};

TEST_F(McpServersAgainstTheToolDaemon, StatusListsTheEnabledServersAndAnUnchangedReloadChangesNothing) {
  // If this fails, the test body ends here, but TearDown still runs and stops the daemon.
  ASSERT_TRUE(socket_served());
  auto statuses = mcp_servers_status();
  ASSERT_TRUE(statuses) << statuses.error().message();
  ASSERT_FALSE(statuses->empty());
  // The command does not exist, yet the record shows "not_started" with an empty error, not
  // "failed".
  EXPECT_EQ((*statuses)[0], (McpServerStatus{"gone", "not_started", 0, ""})) << "its start failed";
  if (std::filesystem::exists("/usr/bin/python3")) {
    ASSERT_EQ(statuses->size(), 2u) << "a disabled server is not reported";
    EXPECT_EQ((*statuses)[1], (McpServerStatus{"py", "ready", 3, ""}));
  } else {
    EXPECT_EQ(statuses->size(), 1u);
  }

  // The server list has not been touched since the start, so nothing is added or removed, and the
  // daemon expresses that as null and not as an empty list. For failed only the type is checked,
  // not the content.
  const auto reloaded = mcp_servers_reload();
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  const auto& reload = reloaded->at("reload");
  EXPECT_TRUE(reload.at("added").is_null()) << reloaded->dump();
  EXPECT_TRUE(reload.at("removed").is_null()) << reloaded->dump();
  EXPECT_TRUE(reload.at("failed").is_object()) << reloaded->dump();
}

}  // namespace
}  // namespace app::mcp
