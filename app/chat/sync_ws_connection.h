// One websocket connection of the live task socket, from the connect to its end: the
// handshake with the routing headers, inbound text handed over as it arrives, a
// keep-alive text on every tick, and the end told apart (stopped, failed to connect,
// closed by the server, read error, stalled). The only file that sees Beast.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/chat/stop_signal.h"

namespace app::chat::sync_ws {

struct Endpoint {
  bool tls = true;
  std::string host;    // name or address, for the connection and the certificate check
  std::string port;    // "443" unless the URL names one
  std::string authority;  // the Host header: host, and ":port" when the URL names one
  std::string target;  // path and query
};

struct PumpTimings {
  std::chrono::milliseconds tick{5000};
  std::chrono::milliseconds stall{30'000};  // no inbound message for this long: dead
  std::chrono::milliseconds connect_limit{30'000};  // resolve, TCP, TLS and the upgrade together
};

// The addresses a host name stands for, as text, or the lookup's failure.
using HostLookup = std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host)>;

struct PumpCallbacks {
  std::function<void()> on_connected;
  std::function<void(std::string_view text)> on_text;
  // Called on a thread of its own that nothing waits for; the system's resolver when empty.
  HostLookup lookup;
};

enum class PumpEndKind { stopped, connect_failed, closed, read_error, stalled };

struct PumpEnd {
  PumpEndKind kind = PumpEndKind::stopped;
  std::string error;           // connect_failed and read_error
  std::int64_t uptime_secs = 0;  // since connected; 0 when it never connected
  std::int64_t stall_secs = 0;   // stalled: seconds since the last inbound message
};

using HandshakeHeaders = std::vector<std::pair<std::string, std::string>>;

// Blocks until the connection has ended; a raised `stop` ends it (with a close frame
// once connected).
PumpEnd connect_and_pump(const Endpoint& endpoint, const HandshakeHeaders& headers, const PumpTimings& timings,
                         const PumpCallbacks& callbacks, StopSignal& stop);

}  // namespace app::chat::sync_ws
