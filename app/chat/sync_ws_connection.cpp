/*
 * Runs one websocket connection on a private io_context and blocks the calling thread until it is
 * over. Session's coroutines and timers all run on that thread, so its fields need no lock; the
 * name lookup and the stop signal come from other threads and get in by posting to the loop. After
 * lookup, connect, TLS if asked for, and upgrade, read_loop and tick_loop take turns. The first
 * cause to reach finish fixes the result, and closing the socket makes pending operations return,
 * which empties the loop.
 */
#include "app/chat/sync_ws_connection.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <charconv>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace app::chat::sync_ws {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kPing = R"({"type":"ping"})";
constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;
constexpr std::chrono::seconds kCloseGrace{1};

// A host lookup made on a thread of its own: the system's lookup cannot be interrupted,
// and a stop (sign-out, quitting) must never wait out a slow name server. The session
// that asked gives it up when it ends; a lookup that answers after that is dropped.
struct Lookup {
  std::mutex mutex;
  bool abandoned = false;  // guarded by mutex
  std::string error;       // written before the waiting session is woken
  std::vector<tcp::endpoint> endpoints;
};

std::expected<std::vector<std::string>, std::string> system_lookup(const std::string& host) {
  asio::io_context io;
  tcp::resolver resolver(io);
  beast::error_code error;
  const auto results = resolver.resolve(host, "", error);
  if (error) return std::unexpected(error.message());
  std::vector<std::string> addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
  return addresses;
}

// Cut down, not rounded: 9.9 s gives 9, which run_sync_ws still treats as a short connection.
std::int64_t whole_seconds(Clock::duration d) {
  return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count(), 0);
}

template <class Ws>
class Session {
 public:
  template <class... StreamArgs>
  Session(asio::io_context& io, const Endpoint& endpoint, const HandshakeHeaders& headers, const PumpTimings& timings,
          const PumpCallbacks& callbacks, StreamArgs&&... stream_args)
      : io_(io),
        ws_(std::forward<StreamArgs>(stream_args)...),
        endpoint_(endpoint),
        headers_(headers),
        timings_(timings),
        callbacks_(callbacks),
        lookup_wake_(io),
        ticker_(io),
        connect_timer_(io),
        close_timer_(io) {}

  asio::awaitable<void> run() {
    // One limit covers everything up to the upgrade. A cancelled timer arrives with an error, and
    // the test of connected_ catches an expiry already queued when the upgrade finished.
    connect_timer_.expires_after(timings_.connect_limit);
    connect_timer_.async_wait([this](beast::error_code ec) {
      if (!ec && !connected_) fail_connect("connect timed out");
    });

    start_lookup();
    (void)co_await lookup_wake_.async_wait(kTuple);
    // The wait ends either because the lookup answered or because finish cancelled the timer;
    // ending_ tells the two apart.
    if (ending_) co_return;
    std::vector<tcp::endpoint> results;
    {
      std::lock_guard lock(lookup_->mutex);
      if (!lookup_->error.empty()) co_return fail_connect(lookup_->error);
      results = lookup_->endpoints;
    }
    auto [connect_error, peer] = co_await beast::get_lowest_layer(ws_).async_connect(results, kTuple);
    (void)peer;
    if (ending_) co_return;
    if (connect_error) co_return fail_connect(connect_error.message());
    if constexpr (!std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) {
      auto& tls = ws_.next_layer();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), endpoint_.host.c_str())) {
        co_return fail_connect("could not set the TLS server name");
      }
      // Peer verification alone would accept a valid certificate issued for another host; this
      // ties it to the name asked for.
      tls.set_verify_callback(asio::ssl::host_name_verification(endpoint_.host));
      auto [tls_error] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTuple);
      if (ending_) co_return;
      if (tls_error) co_return fail_connect(tls_error.message());
    }
    ws_.set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
      for (const auto& [name, value] : headers_) request.set(name, value);
    }));
    ws_.read_message_max(kMaxMessageBytes);
    // Pings, pongs and close frames count as signs of life too, so a server that sends nothing
    // else is not taken for stalled.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_inbound_ = Clock::now(); });
    auto [handshake_error] = co_await ws_.async_handshake(endpoint_.authority, endpoint_.target, kTuple);
    if (ending_) co_return;
    if (handshake_error) co_return fail_connect(handshake_error.message());

    connected_ = true;
    connect_timer_.cancel();
    // Without a starting value the first tick would measure the silence from the clock's epoch and
    // report a stall.
    connected_at_ = last_inbound_ = Clock::now();
    ws_.text(true);
    if (callbacks_.on_connected) callbacks_.on_connected();
    asio::co_spawn(io_, tick_loop(), asio::detached);
    co_await read_loop();
  }

  // From the stop signal, on the loop.
  void on_stop() {
    if (ending_) return;
    // The result is fixed before the close, so the error the close causes in read_loop finds
    // ending_ set and cannot replace it.
    finish(PumpEnd{PumpEndKind::stopped});
    close_gracefully();
  }

  PumpEnd end() const { return end_; }

  ~Session() {
    // Waits out a lookup thread that is just posting; one that comes later finds the flag and
    // leaves the session alone.
    std::lock_guard lock(lookup_->mutex);
    lookup_->abandoned = true;
  }

 private:
  void start_lookup() {
    // The timer serves as an event: it is not meant to expire, and cancelling it wakes run. The
    // answer cannot come too early, since the posted cancel gets its turn on the loop only after
    // run has suspended.
    lookup_wake_.expires_at(asio::steady_timer::time_point::max());
    HostLookup lookup = callbacks_.lookup ? callbacks_.lookup : HostLookup(system_lookup);
    // The thread may outlive the session and its endpoint, so it holds copies of the lookup, host
    // and port. It uses `this` only under the lock, after the abandoned check.
    std::thread([this, state = lookup_, lookup = std::move(lookup), host = endpoint_.host, port = endpoint_.port] {
      auto addresses = lookup(host);
      std::vector<tcp::endpoint> endpoints;
      std::string error = addresses ? std::string() : addresses.error();
      if (addresses) {
        beast::error_code bad;
        std::uint16_t number = 0;
        std::from_chars(port.data(), port.data() + port.size(), number);
        for (const auto& text : *addresses) {
          const auto address = asio::ip::make_address(text, bad);
          if (!bad) endpoints.emplace_back(address, number);
        }
        if (endpoints.empty()) error = "the host's name gave no address";
      }
      std::lock_guard lock(state->mutex);
      if (state->abandoned) return;
      state->error = std::move(error);
      state->endpoints = std::move(endpoints);
      // The session lives while its loop runs, and the loop runs what is posted to it.
      asio::post(io_, [this] { lookup_wake_.cancel(); });
    }).detach();
  }

  asio::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    while (true) {
      auto [error, size] = co_await ws_.async_read(buffer, kTuple);
      (void)size;
      if (ending_) co_return;
      if (error == websocket::error::closed || error == asio::error::eof || error == beast::http::error::end_of_stream) {
        finish(PumpEnd{PumpEndKind::closed});
        co_return hard_close();
      }
      if (error) {
        finish(PumpEnd{PumpEndKind::read_error, error.message()});
        co_return hard_close();
      }
      last_inbound_ = Clock::now();
      // Binary messages count as life but are not passed on. The callback runs on the loop, so a
      // slow one also holds up the pings.
      if (ws_.got_text() && callbacks_.on_text) callbacks_.on_text(beast::buffers_to_string(buffer.data()));
      // async_read appends to the buffer; without this the next message would come after the old
      // text.
      buffer.consume(buffer.size());
    }
  }

  asio::awaitable<void> tick_loop() {
    while (!ending_) {
      ticker_.expires_after(timings_.tick);
      auto [error] = co_await ticker_.async_wait(kTuple);
      if (error || ending_) co_return;
      const auto silent = Clock::now() - last_inbound_;
      // Looked at once per tick, so a stall can be noticed late. With the default 5 s and 30 s,
      // and a last frame 2 s after connecting, the tick at 30 s sees 28 s of silence and the one
      // at 35 s ends it with stall_secs 33.
      if (silent >= timings_.stall) {
        PumpEnd stalled{PumpEndKind::stalled};
        stalled.stall_secs = whole_seconds(silent);
        finish(stalled);
        co_return close_gracefully();
      }
      // Beast allows one write at a time and a close frame is a write as well, so close_gracefully
      // holds back while this is set.
      writing_ = true;
      auto [write_error, written] = co_await ws_.async_write(asio::buffer(kPing.data(), kPing.size()), kTuple);
      (void)write_error;  // a dead socket is caught by the read or the stall rule
      (void)written;
      writing_ = false;
      // A stop or a read failure during the write left the closing to this line.
      if (ending_) co_return close_gracefully();
    }
  }

  void fail_connect(std::string error) {
    if (ending_) return;
    finish(PumpEnd{PumpEndKind::connect_failed, std::move(error)});
    hard_close();
  }

  void finish(PumpEnd end) {
    ending_ = true;
    if (connected_) end.uptime_secs = whole_seconds(Clock::now() - connected_at_);
    end_ = std::move(end);
    ticker_.cancel();
    connect_timer_.cancel();
    lookup_wake_.cancel();  // a lookup under way is given up, not waited for
  }

  // A close frame when the socket is free to send one, bounded; then the socket goes.
  void close_gracefully() {
    // Before the upgrade there is no websocket to say goodbye on, so the socket is closed
    // directly. During a ping the close is left to tick_loop, and a close already under way is not
    // started twice.
    if (!connected_ || writing_ || closing_) {
      if (!writing_ && !closing_) hard_close();
      return;
    }
    closing_ = true;
    ws_.async_close(websocket::close_code::normal, [this](beast::error_code) { hard_close(); });
    close_timer_.expires_after(kCloseGrace);
    close_timer_.async_wait([this](beast::error_code ec) {
      if (!ec) hard_close();
    });
  }

  void hard_close() {
    // A pending timer would keep io.run() going for the rest of the grace. The errors below are
    // ignored because this may run twice, or on a socket that was never opened.
    close_timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  asio::io_context& io_;
  Ws ws_;
  const Endpoint& endpoint_;
  const HandshakeHeaders& headers_;
  const PumpTimings& timings_;
  const PumpCallbacks& callbacks_;
  std::shared_ptr<Lookup> lookup_ = std::make_shared<Lookup>();
  asio::steady_timer lookup_wake_;
  asio::steady_timer ticker_;
  asio::steady_timer connect_timer_;
  asio::steady_timer close_timer_;
  bool connected_ = false;
  bool ending_ = false;
  bool writing_ = false;
  bool closing_ = false;
  Clock::time_point connected_at_{};
  Clock::time_point last_inbound_{};
  PumpEnd end_;
};

template <class Ws, class... StreamArgs>
PumpEnd pump_with(const Endpoint& endpoint, const HandshakeHeaders& headers, const PumpTimings& timings,
                  const PumpCallbacks& callbacks, StopSignal& stop, asio::io_context& io, StreamArgs&&... args) {
  Session<Ws> session(io, endpoint, headers, timings, callbacks, std::forward<StreamArgs>(args)...);
  asio::co_spawn(io, session.run(), asio::detached);
  // A stop raised earlier is not lost: set_hook then calls the hook at once, and the post waits
  // for io.run().
  stop.set_hook([&io, &session] { asio::post(io, [&session] { session.on_stop(); }); });
  io.run();
  stop.clear_hook();
  return session.end();
}

}  // namespace

PumpEnd connect_and_pump(const Endpoint& endpoint, const HandshakeHeaders& headers, const PumpTimings& timings,
                         const PumpCallbacks& callbacks, StopSignal& stop) {
  // Stands outside the try so that it outlives the session when something throws: a hook that
  // fires before clear_hook can still post, and nothing runs the posted call.
  asio::io_context io;
  try {
    if (!endpoint.tls) {
      return pump_with<websocket::stream<beast::tcp_stream>>(endpoint, headers, timings, callbacks, stop, io, io);
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    return pump_with<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(endpoint, headers, timings, callbacks,
                                                                               stop, io, io, tls);
  } catch (const std::exception& e) {
    stop.clear_hook();
    return PumpEnd{PumpEndKind::connect_failed, e.what()};
  }
}

}  // namespace app::chat::sync_ws
