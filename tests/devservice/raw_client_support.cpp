/*
 * Opens a TCP connection and reads and writes it without an HTTP library, so tests see the bytes
 * the server really sent. Incoming data takes one path: fill() polls the socket and appends to
 * pending_, and the readers either empty that buffer or cut what they need from its front. What
 * one reader leaves there, such as a pipelined reply or an early websocket frame, is the start of
 * the next read. The looping readers turn their limit into a deadline first, so many small
 * arrivals cannot stretch the wait.
 */
#include "raw_client_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devservice::test_support {
namespace {

using Clock = std::chrono::steady_clock;

milliseconds remaining(Clock::time_point deadline) {
  // Clamped at zero because poll() takes a negative timeout as no timeout at all. With zero it
  // still reports data that has already arrived.
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

bool iequals(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal also compares lengths, and the unsigned char parameters
  // keep bytes above 0x7f from reaching tolower as negative values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Returns the first match, as a pointer into headers that holds while the list is unchanged.
const std::string* header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

}  // namespace

std::optional<RawClient> RawClient::connect(std::uint16_t port, const char* address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &peer.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The temporary is moved into the optional, which leaves its fd_ at -1, so its destructor does
  // not close the live socket.
  return RawClient(fd);
}

RawClient::RawClient(RawClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_), pending_(std::move(other.pending_)) {}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process. A short write is normal, so the loop goes on with the rest.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawClient::shutdown_sending() { ::shutdown(fd_, SHUT_WR); }

bool RawClient::fill(milliseconds limit) {
  if (closed_) return false;
  pollfd poll_fd{.fd = fd_, .events = POLLIN, .revents = 0};
  // Running out of time leaves closed_ unset, which is how callers tell a silent peer from one
  // that has gone.
  if (::poll(&poll_fd, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[16384];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    closed_ = true;  // end of stream or reset
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::string RawClient::read_some(milliseconds limit) {
  if (pending_.empty()) fill(limit);
  return std::exchange(pending_, {});
}

std::string RawClient::read_until(std::string_view needle, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (pending_.find(needle) == std::string::npos && fill(remaining(deadline))) {
  }
  // Hands out the whole buffer, including anything that arrived behind the needle.
  return std::exchange(pending_, {});
}

std::string RawClient::read_until_closed(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (fill(remaining(deadline))) {
  }
  return std::exchange(pending_, {});
}

std::optional<std::string> RawClient::take(std::size_t count, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // On failure the bytes gathered so far stay in pending_.
  while (pending_.size() < count)
    if (!fill(remaining(deadline))) return std::nullopt;
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, count);
  return taken;
}

std::optional<RawResponse> RawClient::read_response(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto take_line = [&]() -> std::optional<std::string> {
    std::size_t end;
    while ((end = pending_.find("\r\n")) == std::string::npos)
      if (!fill(remaining(deadline))) return std::nullopt;
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    return line;
  };

  auto status_line = take_line();
  // The code sits at positions 9 to 11, so "HTTP/1.1 200" with its 12 characters is the shortest
  // line accepted.
  if (!status_line || !status_line->starts_with("HTTP/1.1 ") || status_line->size() < 12) return std::nullopt;
  RawResponse response;
  response.status = std::stoi(status_line->substr(9, 3));
  for (;;) {
    auto line = take_line();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    const std::size_t colon = line->find(": ");
    if (colon == std::string::npos) return std::nullopt;
    response.headers.emplace_back(line->substr(0, colon), line->substr(colon + 2));
  }

  const std::string* encoding = header(response.headers, "Transfer-Encoding");
  const std::string* length = header(response.headers, "Content-Length");
  // Chunked framing is tested before Content-Length, as HTTP gives it precedence when both are
  // present.
  if (encoding && encoding->find("chunked") != std::string::npos) {
    for (;;) {
      auto size_line = take_line();
      if (!size_line) return std::nullopt;
      const std::size_t size = std::stoul(*size_line, nullptr, 16);
      // The line after the zero chunk is taken too, so that the next reply starts at the front of
      // pending_.
      if (size == 0) return take_line() ? std::optional(response) : std::nullopt;
      // The two extra bytes are the CRLF behind the chunk data; for size 3 five bytes are taken
      // and three kept.
      auto data = take(size + 2, remaining(deadline));
      if (!data) return std::nullopt;
      response.body += data->substr(0, size);
    }
  }
  if (length) {
    auto data = take(std::stoul(*length), remaining(deadline));
    if (!data) return std::nullopt;
    response.body = std::move(*data);
    return response;
  }
  // These statuses carry no body, so the reply ends at the blank line. For a 101 this leaves any
  // websocket frames already received in pending_ for read_frame().
  if (response.status == 204 || response.status == 304 || response.status < 200) return response;
  response.body = read_until_closed(remaining(deadline));
  // With no length given, the close alone marks the end; a body cut off by the limit is not
  // reported as complete.
  if (!closed_) return std::nullopt;
  return response;
}

bool RawClient::upgrade(std::string_view target) {
  std::string request = "GET ";
  request.append(target);
  request +=
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!send(request)) return false;
  auto response = read_response(milliseconds(5000));
  return response && response->status == 101;
}

// Sends one unfragmented frame: 0x80 in the first byte marks it final, and in the second it marks
// the payload as masked, which the protocol demands of clients. A payload of 300 bytes is sent
// with 126 in the length field, then 0x01 0x2c. There is no 64-bit length form here, so payloads
// must stay below 65536 bytes.
bool RawClient::send_frame(int opcode, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return send(frame);
}

std::optional<Frame> RawClient::read_frame(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto head = take(2, remaining(deadline));
  if (!head) return std::nullopt;
  Frame frame{.opcode = (*head)[0] & 0x0f, .payload = {}};
  std::size_t size = static_cast<unsigned char>((*head)[1]) & 0x7f;
  if (size == 126) {
    auto extended = take(2, remaining(deadline));
    if (!extended) return std::nullopt;
    // The casts stop bytes above 0x7f from being sign-extended; 0x01 0x2c gives 256 + 44 = 300.
    size = (static_cast<unsigned char>((*extended)[0]) << 8) | static_cast<unsigned char>((*extended)[1]);
  } else if (size == 127) {
    return std::nullopt;  // larger than any test sends
  }
  auto payload = take(size, remaining(deadline));
  if (!payload) return std::nullopt;
  frame.payload = std::move(*payload);
  return frame;
}

// High byte first, as the protocol orders it: 4001 becomes 0x0f 0xa1.
std::string close_payload(std::uint16_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

std::uint16_t close_code_of(const Frame& frame) {
  // A close frame may have an empty payload; 0 stands for no code.
  if (frame.payload.size() < 2) return 0;
  return static_cast<std::uint16_t>((static_cast<unsigned char>(frame.payload[0]) << 8) |
                                    static_cast<unsigned char>(frame.payload[1]));
}

}  // namespace devservice::test_support
