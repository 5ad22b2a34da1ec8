// The bridge's websocket client, a small blocking face over one I/O thread per
// connection, so the Beast templates stay in one source file. Any thread may write;
// writes are queued and go out whole, one at a time, in call order. One thread reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tool::bridge {

struct DialOptions {
  std::string url;     // ws:// (loopback only) or wss://
  std::string bearer;  // sent as "Authorization: Bearer <bearer>"
  // Bounds the connect and opening handshake; none: only the platform's own limits.
  std::optional<std::chrono::milliseconds> handshake_limit;
  std::size_t max_message_bytes = 16 * 1024;
};

class WebSocket {
 public:
  // Sees each message on the I/O thread as it arrives, before read() hands it on: true
  // keeps it, and the read waits on for the next one. It must neither block nor write to
  // this socket, as a write waits on the I/O thread.
  using Take = std::function<bool(std::string_view message)>;

  virtual ~WebSocket() = default;

  // The next text or binary message that `take` does not keep. Fails once the
  // connection is closed or dropped, on a message over the size limit, when `limit`
  // passes (which also ends the connection) or when `stop` fires.
  virtual std::expected<std::string, std::string> read(std::stop_token stop,
                                                       std::optional<std::chrono::milliseconds> limit = {},
                                                       const Take& take = {}) = 0;
  // Sends one text message and waits until it is written; `text` is not copied.
  virtual std::expected<void, std::string> write(std::string_view text) = 0;
  // Closes the connection at once, without a closing handshake: a pending read fails.
  virtual void drop() = 0;
  // The normal closing handshake (1000, no reason), bounded by a short wait.
  virtual void close() = 0;
};

// Refuses plain ws:// except to loopback hosts. `stop` cuts a dial short.
std::expected<std::unique_ptr<WebSocket>, std::string> dial(const DialOptions& options, std::stop_token stop);

}  // namespace tool::bridge
