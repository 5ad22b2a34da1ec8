// The loopback stand-in of the hosted service. Tests start one per case, script
// its routes and read what it received; run alone it plays a small working service.
// Binds 127.0.0.1 only, on a port the system picks unless one is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devservice {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What one scripted answer does, in order: wait `delay`, maybe stall before the
// status line, send status and headers, maybe stall or drop, then send the body.
struct Reply {
  int status = 200;
  Headers headers;                    // sent as given; Content-Length is added unless present or chunked
  std::string body;                   // raw bytes
  std::chrono::milliseconds delay{0};
  bool stall_before_status = false;   // accept the request, never answer
  bool stall_after_status = false;    // send the head, then never send the body
  bool drop_before_status = false;    // close the connection without answering
  bool drop_after_status = false;     // send the head and part of the body, then close
  std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;  // streamed after `body`: wait, then write
  bool close_delimited = false;       // no length, no chunking: the body ends when the connection closes
};

struct RecordedRequest {
  std::string method;
  std::string target;  // raw request target, as received
  Headers headers;     // in order received
  std::string body;
};

// A route's answers: each Reply in turn, the last one repeated ("A N times, then B").
struct Script {
  std::vector<Reply> replies;
  static Script always(Reply reply) { return Script{{std::move(reply)}}; }
  Script& then(Reply reply, std::size_t times = 1) {
    for (std::size_t i = 0; i < times; ++i) replies.push_back(reply);
    return *this;
  }
};

// A handler computes a reply from the request (the working-service routes use these).
// It runs on a server thread and must return (stop() waits for it); an exception
// becomes 500 {"error":"handler failed"}.
using Handler = std::function<Reply(const RecordedRequest&)>;

struct WebsocketMessage {
  bool binary = false;
  std::string data;
};

// One upgraded connection, lent to a websocket route's handler for as long as the
// handler runs. The handler has a thread of its own, so receive may block; when it
// returns the connection is closed (1000; 1011 if it threw) unless it was closed
// already. stop() ends receive and waits for the handler to return.
class WebsocketSession {
 public:
  virtual ~WebsocketSession() = default;

  virtual const RecordedRequest& upgrade() const = 0;  // the upgrade request, as logged

  // The next message, or nullopt once the connection is closed, the server stops or
  // `limit` passes. Messages that arrived before a close are still handed out.
  virtual std::optional<WebsocketMessage> receive(
      std::optional<std::chrono::milliseconds> limit = std::nullopt) = 0;

  // Queued and written in order (any thread); false once the connection is closing.
  virtual bool send(WebsocketMessage message) = 0;
  virtual void close(std::uint16_t code = 1000, std::string reason = {}) = 0;

  virtual bool is_open() const = 0;
  virtual std::optional<std::uint16_t> peer_close_code() const = 0;  // set when the peer closed
};

using WebsocketHandler = std::function<void(WebsocketSession&)>;

class Server {
 public:
  static std::expected<std::unique_ptr<Server>, std::string> start(std::uint16_t port = 0);
  virtual ~Server() = default;

  virtual std::uint16_t port() const = 0;
  virtual std::string origin() const = 0;  // "http://127.0.0.1:PORT"

  // Routes match method and path (the target up to '?'); a scripted route wins
  // over a handler for the same pair. Unmatched requests get 404 {"error":"no route"}.
  virtual void script(std::string method, std::string path, Script script) = 0;
  virtual void handle(std::string method, std::string path, Handler handler) = 0;
  // Every path that starts with `prefix` and has no route of its own; the longest
  // matching prefix wins. For hosts whose paths carry ids.
  virtual void handle_prefix(std::string method, std::string prefix, Handler handler) = 0;

  // Websocket upgrades (GET with Upgrade: websocket) of `path`; other requests to the
  // path are routed as plain HTTP.
  virtual void handle_websocket(std::string path, WebsocketHandler handler) = 0;

  // Every request received so far, in arrival order.
  virtual std::vector<RecordedRequest> requests() const = 0;

  // Closes every connection and joins every thread; idempotent, also run by the destructor.
  // The request log stays readable.
  virtual void stop() = 0;
};

}  // namespace devservice
