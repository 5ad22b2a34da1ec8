/*
 * Plays one scripted exchange over a Unix stream socket. The constructor binds and listens before
 * it returns, so a client may connect at once, and a background thread then takes one connection,
 * collects bytes until the client ends its sending side, and replies. The collected text is handed
 * out only after that thread is joined, which is why it has no lock.
 */
#include "app/mcp/socket_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <stdexcept>

namespace test_support {

SocketPeer::SocketPeer(const std::filesystem::path& path, std::optional<std::string> answer, bool accept, int backlog) {
  std::filesystem::create_directories(path.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  listener_ = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), backlog) != 0) {
    throw std::runtime_error("test socket: " + std::string(std::strerror(errno)));
  }
  if (accept) thread_ = std::thread([this, answer = std::move(answer)] { serve(answer); });
}

SocketPeer::~SocketPeer() {
  // Has to precede the join: a peer without an answer waits in serve() on this semaphore.
  release_.release();
  if (thread_.joinable()) thread_.join();
}

std::string SocketPeer::request() {
  if (thread_.joinable()) thread_.join();
  return request_;
}

void SocketPeer::serve(std::optional<std::string> answer) {
  // Bounded, so a test whose client never connects still ends.
  pollfd ready{listener_.get(), POLLIN, 0};
  if (::poll(&ready, 1, 10'000) != 1) return;
  base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!client) return;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request_.append(buffer, static_cast<std::size_t>(got));
  }
  if (!answer) {
    release_.acquire();  // silent until the test is done with it
    return;
  }
  for (std::size_t at = 0; at < answer->size();) {
    // send() may take only part of the rest, so `at` advances by what went out; MSG_NOSIGNAL makes
    // a vanished client an error return instead of a SIGPIPE.
    const ssize_t sent = ::send(client.get(), answer->data() + at, answer->size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return;
    at += static_cast<std::size_t>(sent);
  }
}

}  // namespace test_support
