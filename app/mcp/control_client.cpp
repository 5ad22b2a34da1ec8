/*
 * Asks the daemon one question over its Unix socket and returns the JSON answer. ctl_request finds
 * the socket and calls ctl_exchange, which connects, checks who serves the socket, sends one
 * request line, closes its sending side and reads until the daemon closes. Connecting, writing and
 * reading have separate limits from CtlLimits, and failures come back as CliError with the failing
 * stage in the text.
 */
#include "app/mcp/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/home_dir.h"
#include "base/json_record.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace app::mcp {
namespace {

using tool::CliError;

std::string system_text(int error) { return std::strerror(error); }

std::string_view request_line(CtlMethod method) {
  // Both requests are fixed literals ending in a newline, so nothing needs escaping. Any method
  // other than reload is sent as status.
  return method == CtlMethod::reload ? std::string_view("{\"method\":\"reload\"}\n")
                                     : std::string_view("{\"method\":\"status\"}\n");
}

void set_time_limit(int fd, int option, std::chrono::milliseconds limit) {
  const auto ms = limit.count() > 0 ? limit.count() : 1;  // 0 would mean "wait forever"
  // timeval wants seconds and microseconds apart: 1500 ms becomes 1 s and 500000 µs.
  timeval value{.tv_sec = static_cast<time_t>(ms / 1000), .tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000)};
  (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

std::expected<base::UniqueFd, CliError> connect_to(const std::filesystem::path& socket, const CtlLimits& limits) {
  const auto fail = [](const std::string& reason) { return std::unexpected(CliError::spawn("connect ctl.sock: " + reason)); };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminator, which the copy below includes. On Linux sun_path
  // holds 108 bytes, so 107 is the longest path accepted.
  if (socket.native().size() >= sizeof address.sun_path) return fail(system_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);

  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(system_text(errno));
  // A Unix-socket connect waits for room in the listener's queue for as long as the
  // send time limit allows.
  set_time_limit(fd.get(), SO_SNDTIMEO, limits.connect);
  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return fail(system_text(errno));

  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return fail(system_text(errno));
  // Checked before a byte of the request is sent, so a socket served under another uid gets no
  // request.
  if (peer.uid != limits.daemon_uid) return fail(fmt::format("socket served by another user (uid {})", peer.uid));
  return fd;
}

std::expected<void, CliError> send_request(int fd, std::string_view line, const CtlLimits& limits) {
  // Replaces the connect limit set on the same socket option. It bounds each send call, not the
  // line as a whole.
  set_time_limit(fd, SO_SNDTIMEO, limits.write);
  while (!line.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which would by
    // default end the process.
    const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return std::unexpected(CliError::spawn("write ctl.sock: " + system_text(errno)));
    // send may take only part of the line; the loop goes on with the rest.
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

std::expected<std::string, CliError> read_answer(int fd, const CtlLimits& limits) {
  const auto fail = [](const std::string& reason) { return std::unexpected(CliError::spawn("read ctl.sock: " + reason)); };
  // One deadline covers the whole answer, so a daemon that sends slowly cannot extend it. With a
  // 2000 ms limit, data arriving after 1500 ms leaves 500 ms for the next poll. The steady clock
  // keeps changes of the system time out of this.
  const auto deadline = std::chrono::steady_clock::now() + limits.read;
  std::string answer;
  char buffer[8192];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(fmt::format("no answer within {} ms", limits.read.count()));
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return fail(system_text(errno));
    if (polled == 0) continue;  // the deadline check above ends the wait
    // A descriptor reported ready can still have nothing to read; MSG_DONTWAIT keeps recv from
    // blocking past the deadline then.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return fail(system_text(errno));
    // Only the daemon closing its side ends the answer; a newline does not.
    if (got == 0) return answer;
    // Tested before appending, so answer stays within the limit; an answer of exactly
    // max_answer_bytes passes.
    if (answer.size() + static_cast<std::size_t>(got) > limits.max_answer_bytes) {
      return fail(fmt::format("answer larger than {} bytes", limits.max_answer_bytes));
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::filesystem::path> state_root() {
  const char* root = std::getenv("KRCHATROOM_HOME");
  // A value that is unset, empty or not UTF-8 falls back to the home folder.
  if (root != nullptr && *root != '\0' && base::utf8::is_valid(root)) return std::filesystem::path(root);
  const auto home = base::home_dir();
  if (!home) return std::nullopt;
  return *home / ".kestrelon" / "kr-chatroom";
}

}  // namespace

std::optional<std::filesystem::path> ctl_sock_path() {
  auto root = state_root();
  if (!root) return std::nullopt;
  auto path = *root / "cli-shell" / "ctl.sock";
  struct stat info {};
  // Tells only that something exists at the path; whether a daemon listens there shows when
  // connecting.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return path;
}

std::expected<nlohmann::json, CliError> ctl_exchange(const std::filesystem::path& socket, CtlMethod method,
                                                     const CtlLimits& limits) {
  // The descriptor stays owned here for the whole exchange, while the helpers borrow its number.
  auto fd = connect_to(socket, limits);
  if (!fd) return std::unexpected(fd.error());
  if (auto sent = send_request(fd->get(), request_line(method), limits); !sent) return std::unexpected(sent.error());
  // The end of our requests lets the daemon close the connection once it has answered.
  (void)::shutdown(fd->get(), SHUT_WR);
  auto answer = read_answer(fd->get(), limits);
  if (!answer) return std::unexpected(answer.error());
  auto value = base::json::read_text<nlohmann::json>(*answer);
  if (!value) return std::unexpected(CliError::parse("parse ctl.sock response: " + value.error().message()));
  return std::move(*value);
}

std::expected<nlohmann::json, CliError> ctl_request(CtlMethod method, const CtlLimits& limits) {
  const auto socket = ctl_sock_path();
  if (!socket) return std::unexpected(CliError::parse("agent-shell IPC socket not found (is the daemon running?)"));
  try {
    return ctl_exchange(*socket, method, limits);
  } catch (const std::exception& failure) {  // allocation failures and the like end the call, not the worker
    return std::unexpected(CliError::spawn(std::string("ctl task: ") + failure.what()));
  }
}

}  // namespace app::mcp
