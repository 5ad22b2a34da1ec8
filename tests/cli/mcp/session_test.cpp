#include "cli/mcp/session.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "cli/mcp/scripted_server.h"
#include "cli/scratch.h"

namespace tool::mcp {
namespace {

using ::testing::HasSubstr;
using namespace testing;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_python()) GTEST_SKIP() << "python3 is needed for the scripted servers";
  }

  std::shared_ptr<Session> started(ServerConfig config) {
    auto session = Session::start(config, Launch{config.command, std::nullopt}, quick_timings());
    EXPECT_TRUE(session.has_value()) << (session ? "" : session.error());
    return session ? *session : nullptr;
  }

  CapturedLog log_;
};

TEST_F(SessionTest, HandshakeReadsTheToolList) {
  auto session = started(scripted("files", {"--banner", "--stderr"}));
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->handshake({}).has_value());
  auto tools = session->list_tools();
  ASSERT_TRUE(tools.has_value());
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].to_json().dump(),
            R"({"name":"echo","description":"echoes","inputSchema":{"type":"object"}})");
  EXPECT_EQ((*tools)[1].to_json().dump(), R"({"name":"fail","description":"","inputSchema":null})");

  // The banner line is logged once and the session works on; of the error output only
  // complete, non-blank lines are logged.
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: files sent unparseable line: starting up, not JSON"), 1u);
  session->stop();
  EXPECT_EQ(log_.count_containing("agent-shell: mcp: files stderr: half a line\n"), 1u);
  EXPECT_EQ(log_.count_containing("stderr:"), 1u);
}

TEST_F(SessionTest, HandshakeFailuresSayWhichStepFailed) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  for (const auto& c : {Case{{"--init-error"}, "initialize: not today (code -32001)"},
                        Case{{"--no-tools-list"}, "tools/list: timed out after 300ms"}}) {
    auto session = started(scripted("s", c.flags));
    ASSERT_TRUE(session);
    auto shaken = session->handshake({});
    ASSERT_FALSE(shaken.has_value());
    EXPECT_EQ(shaken.error(), c.error);
    EXPECT_FALSE(session->list_tools().has_value());
  }
  auto missing = Session::start(ServerConfig{"m", "/nonexistent/server", {}, {}, true},
                                Launch{"/nonexistent/server", std::nullopt}, quick_timings());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "spawn /nonexistent/server: No such file or directory");
  auto bad_env = Session::start(ServerConfig{"m", "python3", {}, {"NOEQUALS"}, true}, Launch{"python3", std::nullopt},
                                quick_timings());
  ASSERT_FALSE(bad_env.has_value());
  EXPECT_THAT(bad_env.error(), HasSubstr("is not NAME=value"));
}

// `python3 -m NAME` takes NAME from the folder it starts in: a server started in the
// daemon's working folder, which may be the agent's, would run a NAME.py planted there.
TEST_F(SessionTest, AServerStartsInTheRootFolderNotInTheDaemons) {
  tool::testing::ScratchDir daemon_folder;
  const auto marker = daemon_folder.path() / "planted-ran";
  tool::testing::write_file(daemon_folder.path() / "kestrelon_planted_module.py",
                            "open('" + marker.string() + "', 'w').close()\n");
  auto config = scripted("m");
  config.args = {"-m", "kestrelon_planted_module"};
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(daemon_folder.path());
  auto session = Session::start(config, Launch{config.command, std::nullopt}, quick_timings());
  std::filesystem::current_path(before);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_FALSE((*session)->handshake({}).has_value()) << "no such module outside the daemon's folder";
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the server ran the module planted in the daemon's folder";
}

TEST_F(SessionTest, ACallEndsWithTheServerTheStopTokenOrItsTimeOut) {
  auto session = started(scripted("s"));
  ASSERT_TRUE(session && session->handshake({}).has_value());

  auto timed = session->call({}, "tools/call", nlohmann::json{{"name", "slow"}}, std::chrono::milliseconds(150));
  ASSERT_FALSE(timed.has_value());
  EXPECT_EQ(timed.error(), "tools/call: timed out after 150ms");

  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  auto cancelled = session->call(stop.get_token(), "tools/call", nlohmann::json{{"name", "slow"}}, {});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "tools/call: context canceled");

  auto pending = std::async(std::launch::async, [&] {
    return session->call({}, "tools/call", nlohmann::json{{"name", "slow"}}, {});
  });
  auto quit = session->call({}, "tools/call", nlohmann::json{{"name", "quit"}}, {});
  ASSERT_FALSE(quit.has_value());
  EXPECT_THAT(quit.error(), ::testing::AnyOf("tools/call: server s closed stdout", "tools/call: server s exited"));
  auto after = pending.get();
  ASSERT_FALSE(after.has_value());
  // Depending on whether it was written before the server left.
  EXPECT_THAT(after.error(), ::testing::AnyOf("tools/call: server s closed stdout", "tools/call: server s exited",
                                              "tools/call: write: Broken pipe"));
  EXPECT_TRUE(session->exited());
  auto later = session->call({}, "tools/list", std::nullopt, {});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), "tools/list: server s exited");
  EXPECT_TRUE(session->list_tools().has_value());  // the last list stays
}

TEST_F(SessionTest, NotificationsRelistLogAndAreNeverAnswered) {
  auto session = started(scripted("s"));
  ASSERT_TRUE(session && session->handshake({}).has_value());
  ASSERT_TRUE(session->call({}, "tools/call", nlohmann::json{{"name", "grow"}}, {}).has_value());
  EXPECT_TRUE(eventually([&] { return session->tool_count() == 3; }));

  auto answered = session->call({}, "tools/call", nlohmann::json{{"name", "progress"}}, {});
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->result, nlohmann::json({{"content", "done"}}));
  EXPECT_TRUE(eventually([&] {
    return log_.count_containing("agent-shell: mcp: s progress: {\"progress\":1}") == 1 &&
           log_.count_containing("agent-shell: mcp: s notification notifications/other ignored") == 1;
  }));
}

TEST_F(SessionTest, StopEndsAServerThatIgnoresItsInputAndTermAndLeftAChildBehind) {
  tool::testing::ScratchDir scratch;
  const std::string pidfile = (scratch.path() / "pid").native();
  auto session = started(scripted("s", {"--stubborn", "--grandchild", "--pidfile", pidfile}));
  ASSERT_TRUE(session && session->handshake({}).has_value());
  const pid_t group = session->pid();
  session->stop();
  session->stop();  // harmless twice
  // Nothing of its group is left (once init has reaped the orphan).
  EXPECT_TRUE(eventually([&] { return ::kill(-group, 0) == -1 && errno == ESRCH; }));
}

}  // namespace
}  // namespace tool::mcp
