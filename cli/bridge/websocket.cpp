#include "cli/bridge/websocket.h"

#include <openssl/ssl.h>

#include <deque>
#include <future>
#include <thread>
#include <type_traits>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/url.h"

namespace tool::bridge {

namespace {

// Plain connections read the socket through a buffer of this size. A peer that
// fragments its messages (4 KiB frames are common) otherwise costs two reads of the
// socket per fragment: the library reads each frame header on its own.
constexpr std::size_t kReadAheadBytes = 64 * 1024;
using ReadAheadTcp = boost::beast::buffered_read_stream<boost::beast::tcp_stream,
                                                        boost::beast::flat_static_buffer<kReadAheadBytes>>;

}  // namespace

}  // namespace tool::bridge

// The closing handshake of a read-ahead connection is that of the socket beneath it;
// found by argument lookup, so it lives in the library's namespace.
namespace boost::beast::websocket {

void teardown(role_type role, tool::bridge::ReadAheadTcp& stream, error_code& ec) {
  teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(role_type role, tool::bridge::ReadAheadTcp& stream, TeardownHandler&& handler) {
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace boost::beast::websocket

namespace tool::bridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::chrono::seconds kCloseWait{1};
// Client frames are masked through a buffer of this size, each fill one send: the
// default of 4 KiB makes a megabyte chunk frame hundreds of system calls.
constexpr std::size_t kMaskBufferBytes = 256 * 1024;

using PlainWs = websocket::stream<ReadAheadTcp>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct Target {
  bool tls = false;
  std::string host;
  std::string port;
  std::string host_header;
  std::string path;
};

std::expected<Target, std::string> parse_target(std::string_view url) {
  if (auto allowed = base::url::check_transport(url); !allowed) return std::unexpected(allowed.error());
  auto parts = base::url::parse(url);
  if (!parts) return std::unexpected(parts.error());
  Target target;
  if (parts->scheme == "wss") {
    target.tls = true;
  } else if (parts->scheme != "ws") {
    return std::unexpected("unsupported scheme \"" + parts->scheme + "\" (want ws or wss)");
  }
  target.host = parts->host;
  target.port = parts->port.empty() ? (target.tls ? "443" : "80") : parts->port;
  const bool v6 = target.host.find(':') != std::string::npos;
  target.host_header = v6 ? "[" + target.host + "]" : target.host;
  if (!parts->port.empty()) target.host_header += ":" + parts->port;
  const auto authority = url.find("://") + 3;
  const auto slash = url.find('/', authority);
  target.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (const auto hash = target.path.find('#'); hash != std::string::npos) target.path.resize(hash);
  return target;
}

template <class Ws>
class Socket final : public WebSocket {
 public:
  template <class... Args>
  explicit Socket(Args&&... args) : ws_(io_, std::forward<Args>(args)...) {
    if constexpr (std::is_same_v<Ws, PlainWs>) ws_.next_layer().capacity(kReadAheadBytes);
    thread_ = std::jthread([this] { io_.run(); });
  }

  ~Socket() override {
    asio::post(io_, [this] {
      close_now();
      io_.stop();
    });
    thread_.join();
  }

  std::expected<void, std::string> connect(const Target& target, const DialOptions& options, std::stop_token stop) {
    std::promise<beast::error_code> done;
    auto finished = done.get_future();
    asio::post(io_, [&] { start_resolve(target, options, done); });
    std::stop_callback on_stop(stop, [this] { drop(); });
    const auto ec = finished.get();
    if (stop.stop_requested()) return std::unexpected("cancelled");
    if (ec) return std::unexpected(ec.message());
    return {};
  }

  std::expected<std::string, std::string> read(std::stop_token stop, std::optional<std::chrono::milliseconds> limit,
                                               const Take& take) override {
    Read done;
    auto finished = done.get_future();
    asio::post(io_, [this, &done, &take] { read_next(done, take); });
    // A stop ends the connection with the normal closing handshake.
    std::stop_callback on_stop(stop, [this] { asio::post(io_, [this] { begin_close(); }); });
    if (limit && finished.wait_for(*limit) == std::future_status::timeout) {
      drop();
      finished.wait();
      return std::unexpected("i/o timeout");
    }
    auto result = finished.get();
    if (!result && stop.stop_requested()) return std::unexpected("cancelled");
    return result;
  }

  // The text is sent from where it lies: this returns only once it is written or failed.
  std::expected<void, std::string> write(std::string_view text) override {
    std::promise<beast::error_code> done;
    auto finished = done.get_future();
    asio::post(io_, [this, text, &done] {
      if (dead_) return done.set_value(asio::error::not_connected);
      queue_.push_back(Pending{text, &done});
      if (queue_.size() == 1) write_front();
    });
    if (const auto ec = finished.get()) return std::unexpected(ec.message());
    return {};
  }

  void drop() override {
    asio::post(io_, [this] { close_now(); });
  }

  void close() override {
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(io_, [this, &done] {
      if (dead_ || closing_ || !ws_.is_open()) return done.set_value();
      closing_ = true;
      ws_.async_close(websocket::close_code::normal, [&done](beast::error_code) { done.set_value(); });
    });
    if (finished.wait_for(kCloseWait) == std::future_status::timeout) {
      drop();
      finished.wait();
    }
    drop();
  }

 private:
  // The closing handshake, dropped if the peer does not finish it soon.
  void begin_close() {
    if (dead_ || closing_ || !ws_.is_open()) return;
    closing_ = true;
    close_timer_.expires_after(kCloseWait);
    close_timer_.async_wait([this](beast::error_code ec) {
      if (!ec) close_now();
    });
    ws_.async_close(websocket::close_code::normal, [this](beast::error_code) { close_timer_.cancel(); });
  }

  void close_now() {
    dead_ = true;
    resolver_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  using Read = std::promise<std::expected<std::string, std::string>>;

  // Reads on until a message `take` does not keep, or a failure.
  void read_next(Read& done, const Take& take) {
    if (dead_) return done.set_value(std::unexpected(std::string("use of closed network connection")));
    ws_.async_read(read_buffer_, [this, &done, &take](beast::error_code ec, std::size_t) {
      if (ec) return done.set_value(std::unexpected(ec.message()));
      const auto data = read_buffer_.cdata();
      const std::string_view message(static_cast<const char*>(data.data()), data.size());
      const bool kept = take && take(message);
      std::string text = kept ? std::string() : std::string(message);
      read_buffer_.consume(read_buffer_.size());
      if (kept) return read_next(done, take);
      done.set_value(std::move(text));
    });
  }

  struct Pending {
    std::string_view text;
    std::promise<beast::error_code>* done;
  };

  void write_front() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front().text), [this](beast::error_code ec, std::size_t) {
      queue_.front().done->set_value(ec);
      queue_.pop_front();
      if (ec) {
        // A failed write leaves the stream unusable: fail what waits behind it.
        dead_ = true;
        for (auto& pending : queue_) pending.done->set_value(ec);
        queue_.clear();
        return;
      }
      if (!queue_.empty()) write_front();
    });
  }

  void start_resolve(const Target& target, const DialOptions& options, std::promise<beast::error_code>& done) {
    resolver_.async_resolve(target.host, target.port, [this, &target, &options, &done](beast::error_code ec,
                                                                                      tcp::resolver::results_type results) {
      if (ec || dead_) return done.set_value(ec ? ec : asio::error::operation_aborted);
      auto& lowest = beast::get_lowest_layer(ws_);
      if (options.handshake_limit) lowest.expires_after(*options.handshake_limit);
      lowest.async_connect(results, [this, &target, &options, &done](beast::error_code connect_ec,
                                                                     const tcp::endpoint&) {
        if (connect_ec || dead_) return done.set_value(connect_ec ? connect_ec : asio::error::operation_aborted);
        start_tls(target, options, done);
      });
    });
  }

  void start_tls(const Target& target, const DialOptions& options, std::promise<beast::error_code>& done) {
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      auto& tls = ws_.next_layer();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
        return done.set_value(asio::error::invalid_argument);
      }
      tls.set_verify_callback(asio::ssl::host_name_verification(target.host));
      tls.async_handshake(asio::ssl::stream_base::client, [this, &target, &options, &done](beast::error_code ec) {
        if (ec || dead_) return done.set_value(ec ? ec : asio::error::operation_aborted);
        start_upgrade(target, options, done);
      });
    } else {
      start_upgrade(target, options, done);
    }
  }

  void start_upgrade(const Target& target, const DialOptions& options, std::promise<beast::error_code>& done) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout =
        options.handshake_limit ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*options.handshake_limit)
                                : websocket::stream_base::none();
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [bearer = options.bearer](websocket::request_type& request) {
          request.set(beast::http::field::authorization, "Bearer " + bearer);
        }));
    ws_.read_message_max(options.max_message_bytes);
    ws_.write_buffer_bytes(kMaskBufferBytes);
    ws_.async_handshake(target.host_header, target.path, [&done](beast::error_code ec) { done.set_value(ec); });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  tcp::resolver resolver_{io_};
  Ws ws_;
  beast::flat_buffer read_buffer_;
  std::deque<Pending> queue_;
  asio::steady_timer close_timer_{io_};
  bool dead_ = false;  // these two are touched on the I/O thread only
  bool closing_ = false;
  std::jthread thread_;
};

}  // namespace

std::expected<std::unique_ptr<WebSocket>, std::string> dial(const DialOptions& options, std::stop_token stop) {
  auto target = parse_target(options.url);
  if (!target) return std::unexpected(target.error());
  try {
    if (!target->tls) {
      auto socket = std::make_unique<Socket<PlainWs>>();
      if (auto connected = socket->connect(*target, options, stop); !connected) {
        return std::unexpected(connected.error());
      }
      return socket;
    }
    // The context outlives the stream: it is held by the process for all TLS dials.
    static asio::ssl::context context = [] {
      asio::ssl::context made(asio::ssl::context::tls_client);
      made.set_default_verify_paths();
      made.set_verify_mode(asio::ssl::verify_peer);
      return made;
    }();
    auto socket = std::make_unique<Socket<TlsWs>>(context);
    if (auto connected = socket->connect(*target, options, stop); !connected) {
      return std::unexpected(connected.error());
    }
    return socket;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tool::bridge
