// A byte-exact client for testing the server: plain POSIX sockets, every read
// bounded by a limit, plus just enough HTTP and websocket framing to check replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/server.h"

namespace devservice::test_support {

using std::chrono::milliseconds;

// Guards against a hang; nothing waits this long when the server behaves.
inline constexpr milliseconds patience(5000);

struct RawResponse {
  int status = 0;
  Headers headers;
  std::string body;  // de-chunked when the reply was chunked
};

struct Frame {
  int opcode = 0;  // 1 text, 2 binary, 8 close
  std::string payload;
};

class RawClient {
 public:
  // nullopt when the connection is refused.
  static std::optional<RawClient> connect(std::uint16_t port, const char* address = "127.0.0.1");

  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&&) = delete;
  ~RawClient();

  bool send(std::string_view bytes);
  void shutdown_sending();  // half-close, as a websocket client does after the close frames

  // Whatever arrives within `limit` (empty if nothing does).
  std::string read_some(milliseconds limit);
  // Reads until `needle` has arrived, the peer closes or `limit` passes; returns all read.
  std::string read_until(std::string_view needle, milliseconds limit);
  // Reads until the peer closes or `limit` passes; returns all read.
  std::string read_until_closed(milliseconds limit);
  bool closed() const { return closed_; }

  // One whole reply (Content-Length, chunked or close-delimited); nullopt if it does not complete.
  std::optional<RawResponse> read_response(milliseconds limit);

  // Websocket: the upgrade handshake, then masked client frames and plain server frames.
  bool upgrade(std::string_view target);
  bool send_frame(int opcode, std::string_view payload);
  std::optional<Frame> read_frame(milliseconds limit);

 private:
  explicit RawClient(int fd) : fd_(fd) {}
  bool fill(milliseconds limit);  // appends to pending_; false on timeout or close
  std::optional<std::string> take(std::size_t count, milliseconds limit);

  int fd_ = -1;
  bool closed_ = false;
  std::string pending_;  // read but not yet handed out
};

std::string close_payload(std::uint16_t code);
std::uint16_t close_code_of(const Frame& frame);

}  // namespace devservice::test_support
