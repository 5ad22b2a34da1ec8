/*
 * Talks to the control socket as a client would and checks its answers, its file permissions and
 * its clean-up. serve() runs the daemon on a thread and returns once the socket is there; each
 * exchange() is then one connection, written, half closed and read to its end. A test that serves
 * twice stops and joins the first daemon before the second takes the same path. Malformed requests
 * also go straight to answer_control_request, without a socket.
 */
#include "cli/shell/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "cli/mcp/scripted_server.h"
#include "cli/scratch.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;

// A proxy over an empty tool-server list: the socket's own behaviour is under test.
class ControlSocketTest : public ::testing::Test {
 protected:
  // `peer` is the user the daemon answers. Passing another id makes this very process the
  // stranger, with no second account needed.
  void serve(uid_t peer = ::geteuid()) {
    server_ = std::jthread([this, peer](std::stop_token stop) { serve_control_socket(stop, proxy_, socket_, peer); });
    // Waits for the type and not for mere existence, since one test leaves a regular file at this
    // path beforehand.
    ASSERT_TRUE(mcp::testing::eventually([&] { return fs::status(socket_).type() == fs::file_type::socket; }));
  }

  // Sends `bytes`, ends the sending half, and reads until the daemon closes.
  std::string exchange(const std::string& bytes) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    // A text of its own, because some tests expect an empty answer and a daemon that is not there
    // must not pass for one that stays silent.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "connect failed";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
  }

  mcp::testing::CapturedLog log_;
  tool::testing::ScratchDir dir_;
  fs::path socket_ = dir_.path() / "state" / "cli-shell" / "ctl.sock";
  mcp::ServerList list_{dir_.path() / "mcp-servers.toml"};
  mcp::Proxy proxy_{list_, mcp::testing::nothing_off_limits()};
  // Declared last and so destroyed first: the jthread asks for a stop and joins while the proxy,
  // the list and the folder it uses still exist.
  std::jthread server_;
};

TEST_F(ControlSocketTest, AnswersEachLineInOrderAndRemovesTheSocketAtStop) {
  serve();
  EXPECT_EQ(fs::status(socket_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(socket_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The first request ends in \r\n and the last has no line end at all; both are answered.
  EXPECT_EQ(exchange("{\"method\":\"status\"}\r\n{\"method\":\"reload\"}"),
            "{\"servers\":[]}\n{\"reload\":{\"added\":null,\"removed\":null,\"failed\":{}}}\n");
  server_.request_stop();
  server_.join();
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(ControlSocketTest, BadRequestsGetAnErrorAndTheConnectionGoesOn) {
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"", "{\"error\":\"bad request: EOF while parsing a value at line 1 column 0\"}"},
      {"{\"method\":\"STATUS\"}", "{\"error\":\"unknown method: STATUS\"}"},
      {"{}", "{\"error\":\"unknown method: \"}"},
      {"null", "{\"error\":\"unknown method: \"}"},
      {"[1]", "{\"error\":\"bad request: invalid type: sequence, expected struct ctlRequest at line 1 column 1\"}"},
      {"{\"method\":5}", "{\"error\":\"bad request: invalid type: integer `5`, expected a string at line 1 column 11\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_control_request(c.line, proxy_, {}).dump(), c.answer) << c.line;
  }
  serve();
  EXPECT_EQ(exchange("not json\n{\"method\":\"status\"}\n"),
            "{\"error\":\"bad request: expected value at line 1 column 2\"}\n{\"servers\":[]}\n");
}

TEST_F(ControlSocketTest, OtherUsersAndOverLongLinesGetNoAnswer) {
  serve(::geteuid() + 1);
  EXPECT_EQ(exchange("{\"method\":\"status\"}\n"), "");
  server_.request_stop();
  server_.join();
  serve();
  // This daemon accepts the user, and leading blanks are valid JSON, so the length is all that is
  // left to refuse.
  EXPECT_EQ(exchange(std::string(70'000, ' ') + "{\"method\":\"status\"}\n"), "");
}

TEST_F(ControlSocketTest, AWideExistingFolderIsTightenedAndAStaleSocketReplaced) {
  fs::create_directories(socket_.parent_path());
  fs::permissions(socket_.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // A name already present makes bind fail, so the daemon has to clear this file away before it
  // can listen.
  tool::testing::write_file(socket_, "stale");
  serve();
  EXPECT_EQ(fs::status(socket_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(socket_).type(), fs::file_type::socket);
}

TEST(ControlSocketPath, FollowsTheStateRoot) {
  tool::testing::ScopedEnv env({{"KRCHATROOM_HOME", "/tmp/q/"}});
  EXPECT_EQ(control_socket_path(), fs::path("/tmp/q/cli-shell/ctl.sock"));
}

}  // namespace
}  // namespace tool::shell
