// The control socket client against a small peer speaking the daemon's side: the request
// line, the answer taken whole, and every way an exchange can fail without hanging.
#include "app/mcp/control_client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/mcp/socket_peer.h"
#include "app/settings/scratch.h"

namespace app::mcp {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::SocketPeer;
using test_support::TempFolder;

// Points the state root at a fresh folder, so ctl_request looks for the socket exactly where
// socket() puts the peer. Members are initialised in declaration order, so root_ must stay above
// state_root_, which reads its path.
class McpControlClient : public testing::Test {
 protected:
  std::filesystem::path socket() const { return root_.path() / "cli-shell" / "ctl.sock"; }
  TempFolder root_;
  ScopedEnv state_root_{"KRCHATROOM_HOME", root_.path().string()};
};

TEST_F(McpControlClient, SendsOneRequestLineAndReadsTheWholeAnswer) {
  struct Case {
    CtlMethod method;
    std::string request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {CtlMethod::status, "{\"method\":\"status\"}\n", R"({"servers":[{"id":"a","status":"ready","tools":2}]})" "\n"},
      {CtlMethod::reload, "{\"method\":\"reload\"}\n", R"({"reload":{"added":null,"removed":null,"failed":[]}})" "\n"},
  };
  for (const Case& c : cases) {
    SocketPeer peer(socket(), c.answer);
    const auto answer = ctl_request(c.method);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, nlohmann::json::parse(c.answer));
    EXPECT_EQ(peer.request(), c.request) << "the daemon sees exactly one line, then the end";
    // Closing a Unix socket leaves its file behind, and binding to an existing path fails, so the
    // path is cleared for the next peer.
    std::filesystem::remove(socket());
  }
}

TEST_F(McpControlClient, AnswersThatAreNotOneJsonValueAreParseErrors) {
  // Covers text that is not JSON, an answer with no bytes at all, and two values that are each
  // valid but not one value together.
  for (const std::string answer : {"oops\n", "", "{\"servers\":[]}\n{\"servers\":[]}\n"}) {
    SocketPeer peer(socket(), answer);
    const auto got = ctl_request(CtlMethod::status);
    ASSERT_FALSE(got) << answer;
    EXPECT_EQ(got.error().kind(), "parse") << answer;
    EXPECT_TRUE(got.error().message().find("parse ctl.sock response: ") != std::string::npos)
        << got.error().message();
    std::filesystem::remove(socket());
  }
}

TEST_F(McpControlClient, SocketPathFollowsTheDaemonsRootRule) {
  TempFolder home;
  const auto under_home = home.path() / ".kestrelon" / "kr-chatroom" / "cli-shell" / "ctl.sock";
  struct Case {
    std::string name;
    std::optional<std::string> state_root;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> expected;
  };
  // A usable state root wins over HOME; an empty one or one that is not UTF-8 is passed over and
  // HOME decides. With neither there is no path.
  const std::vector<Case> cases = {
      {"state root set", root_.path().string(), home.path().string(), socket()},
      {"state root empty", "", home.path().string(), under_home},
      {"state root not UTF-8", root_.path().string() + "\xff", home.path().string(), under_home},
      {"no home", std::nullopt, std::nullopt, std::nullopt},
  };
  // Both candidate files exist, so each case gets its path through the rule and not because the
  // other file is missing.
  root_.write("cli-shell/ctl.sock", "");  // only whether something is there counts
  home.write(".kestrelon/kr-chatroom/cli-shell/ctl.sock", "");
  for (const Case& c : cases) {
    ScopedEnv state("KRCHATROOM_HOME", c.state_root);
    ScopedEnv home_env("HOME", c.home);
    EXPECT_EQ(ctl_sock_path(), c.expected) << c.name;
  }
  std::filesystem::remove(socket());
  EXPECT_EQ(ctl_sock_path(), std::nullopt) << "nothing there: no path";
}

TEST_F(McpControlClient, NoSocketMeansNoDaemonAndNothingIsTried) {
  const auto got = ctl_request(CtlMethod::status);
  ASSERT_FALSE(got);
  // A missing socket file is reported as a parse error, whereas failures from connecting onwards,
  // apart from an unreadable answer, are spawn errors.
  EXPECT_EQ(got.error(), tool::CliError::parse("agent-shell IPC socket not found (is the daemon running?)"));
}

// A socket file whose daemon is gone: bound, then its listener closed.
void leave_stale_socket(const std::filesystem::path& path) {
  // bind creates the socket file but not the folders above it.
  std::filesystem::create_directories(path.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed last byte always ends the
  // path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  // Nothing ever listens on this socket, and its file stays when the descriptor closes on return,
  // so a later connect finds the path but is refused.
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

TEST_F(McpControlClient, FailuresNameTheirStep) {
  // The file exists, so the request gets past the "socket not found" answer and fails at
  // connecting instead.
  leave_stale_socket(socket());
  auto got = ctl_request(CtlMethod::status);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), tool::CliError::spawn("connect ctl.sock: Connection refused"));
  std::filesystem::remove(socket());

  {
    // This peer accepts but never answers, so only the read limit ends the call; the 50 ms set
    // here reappear in the message.
    SocketPeer silent(socket(), std::nullopt);
    got = ctl_request(CtlMethod::reload, CtlLimits{.read = 50ms});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), tool::CliError::spawn("read ctl.sock: no answer within 50 ms"));
  }
  std::filesystem::remove(socket());

  {
    // A hundred blanks are no JSON either, but the 16-byte limit must be reported first, as a read
    // failure and not a parse error.
    SocketPeer flood(socket(), std::string(100, ' '));
    got = ctl_request(CtlMethod::status, CtlLimits{.max_answer_bytes = 16});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), tool::CliError::spawn("read ctl.sock: answer larger than 16 bytes"));
  }
  std::filesystem::remove(socket());

  // The folder name alone has 120 characters, more than the 108 bytes Linux allows for a socket
  // path. The path goes straight to ctl_exchange because ctl_request would already stop at the
  // missing file.
  const auto too_long = root_.path() / std::string(120, 'x') / "ctl.sock";
  got = ctl_exchange(too_long, CtlMethod::status);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), tool::CliError::spawn("connect ctl.sock: File name too long"));
}

TEST_F(McpControlClient, AListenerThatStopsAcceptingDoesNotHoldTheCaller) {
  // Backlog 0 queues one connection; the next connect waits for room that never comes.
  SocketPeer stuck(socket(), std::nullopt, /*accept=*/false, /*backlog=*/0);
  // Takes the single place in the queue and keeps it, since the descriptor stays open until the
  // test ends.
  base::UniqueFd queued(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(queued.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // Without a limit this connect would block. When the 50 ms run out, the system reports EAGAIN,
  // whose text is the one expected below.
  const auto got = ctl_request(CtlMethod::status, CtlLimits{.connect = 50ms});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), tool::CliError::spawn("connect ctl.sock: Resource temporarily unavailable"));
}

TEST_F(McpControlClient, ASocketServedByAnotherUserGetsNoRequest) {
  SocketPeer other(socket(), "{\"servers\":[]}\n");
  // The peer runs in this process and so under this user; demanding the next uid creates a
  // mismatch without a second account. The message names the uid found, not the one wanted.
  const uid_t someone_else = ::geteuid() + 1;
  const auto got = ctl_request(CtlMethod::status, CtlLimits{.daemon_uid = someone_else});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), tool::CliError::spawn("connect ctl.sock: socket served by another user (uid " +
                                              std::to_string(::geteuid()) + ")"));
  // The owner is checked before anything is sent, so the peer must have received nothing.
  EXPECT_EQ(other.request(), "");
}

}  // namespace
}  // namespace app::mcp
