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
using Handler = std::function<Reply(const RecordedRequest&)>;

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

  // Every request received so far, in arrival order.
  virtual std::vector<RecordedRequest> requests() const = 0;

  virtual void stop() = 0;
};

}  // namespace devservice
