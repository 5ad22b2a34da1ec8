/*
 * Answers JSON lines about the tool servers over a Unix socket. serve_control_socket runs the
 * accept loop and gives each admitted client a thread in serve_connection, which cuts the byte
 * stream into lines and passes them to answer_control_request, which asks the proxy. The threads
 * share that proxy, so its calls can overlap. A stop wakes the loop through an eventfd; clients
 * are then shut down and their threads joined before the function returns.
 */
#include "cli/shell/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/json_record.h"
#include "base/trim.h"
#include "base/unique_fd.h"
#include "cli/config/paths.h"
#include "cli/shell/daemon_log.h"

namespace tool::shell {

namespace {

constexpr std::size_t kMaxRequestLine = 65'535;

struct ControlRequest {
  std::optional<std::string> method;
};
constexpr auto json_record(base::json::For<ControlRequest>) {
  using base::json::field;
  return base::json::record<ControlRequest>("ctlRequest", field<&ControlRequest::method>("method"));
}

// Loops because send may take part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE, which by default would end the whole daemon.
void send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client is gone; nothing to tell it
    at += static_cast<std::size_t>(sent);
  }
}

// The folder exists, belongs to this user and is owner-only (tightened when wider).
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
  if (auto made = config::make_private_dir(folder); !made) return std::unexpected(made.error().message);
  struct stat info {};
  // lstat does not follow a link, so a symbolic link at this path fails the folder test below
  // instead of lending its target's owner and mode.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(folder.native() + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.native() + ": not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder.native() + ": owned by another user");
  // Any bit for group or others counts: 0755 & 077 is 055, so the folder is narrowed to 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(folder.native() + ": " + std::strerror(errno));
  }
  return {};
}

std::expected<base::UniqueFd, std::string> listen_at(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must leave room for its terminating null, which the copy below includes: with Linux's
  // 108-byte sun_path, 107 bytes is the longest accepted.
  if (path.native().size() >= sizeof address.sun_path) return std::unexpected(path.native() + ": path too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    return std::unexpected(path.native() + ": " + std::strerror(errno));
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

// The kernel records these credentials when the peer connects, so a client cannot state its own. A
// failed lookup counts as a mismatch.
bool peer_is(int fd, uid_t uid) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == uid;
}

void serve_connection(int fd, mcp::Proxy& proxy, std::stop_token stop) {
  std::string pending;
  char buffer[4096];
  const auto answer = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The replace handler writes invalid UTF-8 as U+FFFD; the default one throws, and an exception
    // leaving the connection's thread would end the process.
    send_all(fd, answer_control_request(line, proxy, stop).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  };
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      // The newline is not counted: a line of 65,535 bytes is answered, one of 65,536 ends the
      // connection.
      if (newline > kMaxRequestLine) return;
      answer(std::string_view(pending).substr(0, newline));
      pending.erase(0, newline + 1);
    }
    if (pending.size() > kMaxRequestLine) return;  // an over-long line ends the connection unanswered
  }
  // A last request without a newline is still answered once the client closes its sending side.
  if (!pending.empty()) answer(pending);
}

struct Connection {
  base::UniqueFd fd;
  std::thread thread;
  std::atomic<bool> finished{false};
};

}  // namespace

std::optional<std::filesystem::path> control_socket_path() {
  const char* root = std::getenv(config::kStateRootVariable.data());
  if ((root == nullptr || *root == '\0') && !config::home_dir()) return std::nullopt;
  return config::agent_dir(config::kAgentShellId) / "ctl.sock";
}

nlohmann::ordered_json answer_control_request(std::string_view line, mcp::Proxy& proxy, std::stop_token stop) {
  std::string method;
  // A bare null and an object without a method both leave the method empty and get the
  // unknown-method error.
  if (base::trim(line) != "null") {
    auto request = base::json::read_text<ControlRequest>(line);
    if (!request) return {{"error", "bad request: " + request.error().message()}};
    method = request->method.value_or("");
  }
  if (method == "reload") return {{"reload", proxy.reload(stop).to_json()}};
  if (method == "status") return {{"servers", mcp::to_json(proxy.status())}};
  return {{"error", "unknown method: " + method}};
}

void serve_control_socket(std::stop_token stop, mcp::Proxy& proxy, const std::filesystem::path& path, uid_t peer_uid) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);  // a socket left by an earlier daemon
  if (auto folder = private_folder(path.parent_path()); !folder) {
    logf("agent-shell: mcp-ctl: mkdir failed: {}", folder.error());
    return;
  }
  auto listener = listen_at(path);
  if (!listener) {
    logf("agent-shell: mcp-ctl: listen failed: {}", listener.error());
    return;
  }
  // The poll below has no timeout, so a stop has to arrive as a readable descriptor. The callback
  // is declared after wake and so destroyed first: it cannot write to a closed eventfd.
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const std::stop_callback on_stop(stop, [&] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
  });

  // A list keeps its elements in place while others come and go, which matters because each thread
  // holds a reference to its own.
  std::list<Connection> connections;
  const auto reap_finished = [&] {
    for (auto it = connections.begin(); it != connections.end();) {
      if (!it->finished) {
        ++it;
        continue;
      }
      it->thread.join();
      it = connections.erase(it);
    }
  };
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listener->get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    base::UniqueFd client(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    reap_finished();
    if (!peer_is(client.get(), peer_uid)) continue;  // closed unanswered
    auto& connection = connections.emplace_back();
    connection.fd = std::move(client);
    connection.thread = std::thread([&connection, &proxy, stop] {
      serve_connection(connection.fd.get(), proxy, stop);
      // The client sees the end now; the descriptor itself is closed when reaped.
      ::shutdown(connection.fd.get(), SHUT_RDWR);
      // Set last, so that the join in reap_finished does not wait on a client.
      connection.finished = true;
    });
  }
  listener->reset();
  // Clients still connected are cut off so that their threads end with the daemon.
  for (auto& connection : connections) ::shutdown(connection.fd.get(), SHUT_RDWR);
  for (auto& connection : connections) connection.thread.join();
  std::filesystem::remove(path, ignored);
}

}  // namespace tool::shell
