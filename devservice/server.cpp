/*
 * Runs an HTTP server on loopback whose answers, including stalls and broken replies, are set by
 * its owner. An accept loop starts one coroutine per connection, which reads a request, records
 * it, picks a reply and writes it, until the connection has to close. Upgrades with a matching
 * websocket route leave that loop and go to the hub. Routes and log are shared between the io
 * threads and the owner's threads under one mutex. Stopping joins the io threads before it
 * destroys what they use.
 */
#include "devservice/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "devservice/websocket_hub.h"

namespace devservice {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Errors come back as the first element of a tuple instead of being thrown, so each await below
// must look at its error or ignore it on purpose.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Two io threads, each connection on its own strand: one slow handler does not hold up
// the other connections of a test.
constexpr int io_thread_count = 2;
// Tests upload files and send long headers; the server must not be the limit.
constexpr std::uint32_t header_limit_bytes = 1u << 20;
constexpr std::uint64_t body_limit_bytes = std::uint64_t{1} << 30;

using RouteKey = std::pair<std::string, std::string>;

// served counts the answers already given and picks the next one.
struct ScriptedRoute {
  Script script;
  std::size_t served = 0;
};

Reply json_text_reply(int status, std::string body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

std::string path_of(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

const std::string* find_header(const Headers& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(),
                         [&](const auto& header) { return beast::iequals(header.first, name); });
  return it == headers.end() ? nullptr : &it->second;
}

// Looks for the token anywhere in the value, ignoring case, so "chunked" is found in "gzip,
// Chunked".
bool contains_token(std::string_view value, std::string_view token) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  return lower(value).find(lower(token)) != std::string::npos;
}

std::string reason_phrase(int status) {
  std::string_view reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return reason.starts_with('<') ? std::string() : std::string(reason);  // "<unknown-status>"
}

// How the client learns where the body ends: by a stated length, by a final empty chunk, or by the
// connection closing.
enum class Framing { length, chunked, close };

// How one reply goes on the wire: the head, the body bytes as framed, each timed
// chunk as framed, and the closing bytes of a chunked body.
struct WireReply {
  std::string head;
  std::string body;
  std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
  std::string trailer;
  bool keep_open = true;

  std::string all_body_bytes() const {
    std::string out = body;
    for (const auto& chunk : chunks) out += chunk.second;
    return out + trailer;
  }
};

std::string chunk_frame(std::string_view bytes) {
  // An empty chunk would end the body early; nothing to send then.
  if (bytes.empty()) return {};
  // The size is in hexadecimal: 26 bytes are sent as "1a", a line break, the bytes and another
  // line break.
  return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

// Lays out the whole reply before anything is written, so that answer can cut or pause it at a
// chosen point. A chunked Transfer-Encoding header among the reply's own headers decides the
// framing first, even when close_delimited is set.
WireReply to_wire(const Reply& reply, bool head_only, bool request_keep_alive) {
  const std::string* transfer_encoding = find_header(reply.headers, "Transfer-Encoding");
  const Framing framing = transfer_encoding && contains_token(*transfer_encoding, "chunked") ? Framing::chunked
                          : reply.close_delimited                                         ? Framing::close
                                                                                          : Framing::length;
  // These statuses never carry a body, nor a length.
  const bool bodiless_status = reply.status < 200 || reply.status == 204 || reply.status == 304;
  // A reply to HEAD loses its body here but keeps the Content-Length worked out below, as the
  // matching GET would have it.
  const bool send_body = !head_only && !bodiless_status;

  WireReply wire;
  wire.head = fmt::format("HTTP/1.1 {:03} {}\r\n", reply.status, reason_phrase(reply.status));
  for (const auto& [name, value] : reply.headers) wire.head += fmt::format("{}: {}\r\n", name, value);
  if (framing == Framing::length && !bodiless_status && !find_header(reply.headers, "Content-Length")) {
    // Timed chunks count too, because the length goes out before they do: a 2-byte body with
    // chunks of 3 and 5 bytes gives 10.
    std::size_t length = reply.body.size();
    for (const auto& chunk : reply.chunks) length += chunk.second.size();
    wire.head += fmt::format("Content-Length: {}\r\n", length);
  }
  const std::string* connection = find_header(reply.headers, "Connection");
  if (framing == Framing::close && !connection) wire.head += "Connection: close\r\n";
  wire.head += "\r\n";

  // The connection stays open only if the client allows it, the body's end does not depend on
  // closing, and the reply has no "Connection: close" of its own.
  wire.keep_open = request_keep_alive && framing != Framing::close && !(connection && contains_token(*connection, "close"));
  if (!send_body) return wire;
  const bool chunked = framing == Framing::chunked;
  wire.body = chunked ? chunk_frame(reply.body) : reply.body;
  // An empty chunk still keeps its wait, so a script can use one as a pure pause.
  for (const auto& [wait, bytes] : reply.chunks) wire.chunks.emplace_back(wait, chunked ? chunk_frame(bytes) : bytes);
  if (chunked) wire.trailer = "0\r\n\r\n";
  return wire;
}

// Keeps the request exactly as it arrives. Beast's own message type files a repeated
// header name beside its first occurrence, which would hide the order a caller used.
class RecordingParser final : public http::basic_parser<true> {
 public:
  RecordingParser() {
    header_limit(header_limit_bytes);
    body_limit(body_limit_bytes);
  }

  RecordedRequest request;

  bool is_head() const { return verb_ == http::verb::head; }
  bool expects_continue() const { return has_header("Expect", "100-continue"); }
  bool is_websocket_upgrade() const {
    return verb_ == http::verb::get && upgrade() && has_header("Upgrade", "websocket");
  }

 private:
  bool has_header(std::string_view name, std::string_view token) const {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
      return beast::iequals(header.first, name) && contains_token(header.second, token);
    });
  }

  void on_request_impl(http::verb verb, beast::string_view method, beast::string_view target, int,
                       beast::error_code&) override {
    // The verb is kept beside the method text because is_head and the upgrade test compare it
    // after parsing.
    verb_ = verb;
    request.method = std::string(method);
    request.target = std::string(target);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value, beast::error_code&) override {
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request.body.append(body.data(), body.size());
    // Returning the full size tells the parser that all the bytes were taken.
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    // Chunked uploads are appended without their framing, so request.body looks the same however
    // the client sent it.
    return on_body_impl(body, error_);
  }
  void on_finish_impl(beast::error_code&) override {}

  http::verb verb_ = http::verb::unknown;
  beast::error_code error_;  // on_body_impl never fails
};

// The bytes are not copied, so they must stay alive until the write completes. A temporary in the
// awaiting expression does. Empty input counts as success, without touching the socket.
asio::awaitable<bool> write_all(tcp::socket& socket, std::string_view bytes) {
  if (bytes.empty()) co_return true;
  auto [error, written] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), as_result);
  co_return !error;
}

asio::awaitable<void> wait(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(as_result);
}

// Parked until stop() destroys the io context, which ends this coroutine and closes the socket.
asio::awaitable<void> wait_until_stopped() {
  // The largest time point is never reached, so the timer does not fire by itself.
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await timer.async_wait(as_result);
}

// Answers one request; false when the connection must close afterwards.
asio::awaitable<bool> answer(tcp::socket& socket, const Reply& reply, bool head_only, bool keep_alive) {
  // The delay comes before every other outcome, so a stalled or dropped reply waits as well.
  if (reply.delay.count() > 0) co_await wait(reply.delay);
  if (reply.stall_before_status) {
    co_await wait_until_stopped();
    co_return false;
  }
  if (reply.drop_before_status) co_return false;

  const WireReply wire = to_wire(reply, head_only, keep_alive);
  if (reply.stall_after_status) {
    // If the head cannot be written the peer is gone, and parking would only hold a dead
    // connection.
    if (co_await write_all(socket, wire.head)) co_await wait_until_stopped();
    co_return false;
  }
  if (reply.drop_after_status) {
    // The half is taken of the framed bytes, timed chunks and trailer included, and the waits are
    // skipped. A 10-byte body with a stated length sends 5, so the client sees it end too early.
    const std::string body = wire.all_body_bytes();
    co_await write_all(socket, wire.head + body.substr(0, body.size() / 2));
    co_return false;
  }
  // Head and body go out in one write; only the timed chunks are written separately.
  if (!co_await write_all(socket, wire.head + wire.body)) co_return false;
  for (const auto& [duration, bytes] : wire.chunks) {
    if (duration.count() > 0) co_await wait(duration);
    if (!co_await write_all(socket, bytes)) co_return false;
  }
  if (!co_await write_all(socket, wire.trailer)) co_return false;
  co_return wire.keep_open;
}

// True for errors that deserve no answer. The last test catches every error from outside the HTTP
// parser, such as a connection reset, so what remains is a malformed or oversized request, which
// gets a 400.
bool is_quiet_end(const beast::error_code& error) {
  // The peer went away between or during requests: nothing to answer.
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error.category() != http::make_error_code(http::error::bad_target).category();
}

class ServerImpl final : public Server {
 public:
  // The acceptor and the hub are built from the io context, so io_ has to be declared, and thus
  // constructed, before them.
  ServerImpl() : io_(std::make_unique<asio::io_context>()), acceptor_(std::in_place, *io_), hub_(std::make_unique<WebsocketHub>(*io_)) {}
  ~ServerImpl() override { stop(); }

  std::expected<void, std::string> listen(std::uint16_t port) {
    beast::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_->open(endpoint.protocol(), error);
    // Each step runs only if the ones before it succeeded, so the message reports the first
    // failure.
    if (!error) acceptor_->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_->bind(endpoint, error);
    if (!error) acceptor_->listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, error.message()));
    // With port 0 the system picks one, so the real number must be read back after binding.
    port_ = acceptor_->local_endpoint().port();
    // The accept loop is queued before the threads start. An io context without work would let
    // run() return at once, and the threads would end.
    asio::co_spawn(*io_, accept_loop(), asio::detached);
    for (int i = 0; i < io_thread_count; ++i) threads_.emplace_back([this] { io_->run(); });
    return {};
  }

  std::uint16_t port() const override { return port_; }
  std::string origin() const override { return fmt::format("http://127.0.0.1:{}", port_); }

  void script(std::string method, std::string path, Script script) override {
    std::lock_guard lock(mutex_);
    // Scripting a route again replaces its answers and sets its count back to zero.
    scripted_.insert_or_assign(RouteKey{std::move(method), std::move(path)}, ScriptedRoute{std::move(script)});
  }

  void handle(std::string method, std::string path, Handler handler) override {
    std::lock_guard lock(mutex_);
    handlers_.insert_or_assign(RouteKey{std::move(method), std::move(path)}, std::move(handler));
  }

  void handle_prefix(std::string method, std::string prefix, Handler handler) override {
    std::lock_guard lock(mutex_);
    prefix_handlers_.insert_or_assign(RouteKey{std::move(method), std::move(prefix)}, std::move(handler));
  }

  void handle_websocket(std::string path, WebsocketHandler handler) override {
    std::lock_guard lock(mutex_);
    websockets_.insert_or_assign(std::move(path), std::move(handler));
  }

  std::vector<RecordedRequest> requests() const override {
    std::lock_guard lock(mutex_);
    // The caller gets a copy, so later requests do not change it.
    return log_;
  }

  void stop() override {
    // A separate mutex guards stopping: holding mutex_ while joining would deadlock with an io
    // thread that waits for it. A second caller finds io_ null and returns. A handler must not
    // call this, since its io thread would then join itself.
    std::lock_guard stop_lock(stop_mutex_);
    if (!io_) return;
    // This makes run() return after the step in progress, so a handler that is still running
    // delays the joins.
    io_->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    hub_->stop();
    // Destroying the io context ends every parked coroutine and closes its socket.
    acceptor_.reset();
    io_.reset();
    hub_.reset();
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_->async_accept(asio::make_strand(*io_), as_result);
      // An aborted accept ends the loop; other errors are retried.
      if (error == asio::error::operation_aborted) co_return;
      if (error) {
        co_await wait(std::chrono::milliseconds(10));  // out of descriptors: do not spin
        continue;
      }
      // The accepted socket carries its new strand as executor, so serve and the timers it awaits
      // run there, one step at a time.
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // The buffer outlives each parser because a read may already hold the start of the next
    // request on the same connection.
    beast::flat_buffer buffer;
    for (;;) {
      RecordingParser parser;
      auto [error, read] = co_await http::async_read_header(socket, buffer, parser, as_result);
      // A client that sent this expectation may hold its body back until it sees the interim
      // answer, so it has to go out before the body is read.
      if (!error && parser.expects_continue() && !co_await write_all(socket, "HTTP/1.1 100 Continue\r\n\r\n"))
        co_return;
      // A request without a body is complete after its header; reading again would wait for bytes
      // that do not come.
      if (!error && !parser.is_done()) std::tie(error, read) = co_await http::async_read(socket, buffer, parser, as_result);
      if (error) {
        if (!is_quiet_end(error))
          co_await answer(socket, json_text_reply(400, R"({"error":"bad request"})"), false, false);
        co_return;
      }

      {
        std::lock_guard lock(mutex_);
        // Recorded before any answer is chosen, so a request that is stalled, dropped or upgraded
        // is in the log too, and a client that has its reply can count on finding it there.
        log_.push_back(parser.request);
      }
      if (parser.is_websocket_upgrade()) {
        // An upgrade to a path without a websocket route falls through to the plain HTTP routes,
        // and so to their 404 if none match.
        if (auto handler = websocket_route(path_of(parser.request.target))) {
          // release() gives up ownership of the native socket, so the end of this coroutine does
          // not close it. The request may be moved from because the log has its own copy.
          hub_->adopt(socket.release(), std::move(parser.request), std::move(*handler));
          co_return;
        }
      }
      if (!co_await answer(socket, reply_for(parser.request), parser.is_head(), parser.keep_alive())) break;
    }
    beast::error_code ignored;
    // Ends the sending side first, so the peer sees the end of the stream after the last bytes;
    // the socket closes when the coroutine ends.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::optional<WebsocketHandler> websocket_route(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = websockets_.find(path);
    if (it == websockets_.end()) return std::nullopt;
    return it->second;
  }

  // Tries scripted answers first, then a handler for the exact path, then the longest prefix.
  Reply reply_for(const RecordedRequest& request) {
    RouteKey key{request.method, path_of(request.target)};
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      if (auto it = scripted_.find(key); it != scripted_.end()) {
        auto& route = it->second;
        // A script with no replies answers with the default: 200 and an empty body.
        if (route.script.replies.empty()) return Reply{};
        // With two replies, served values of 0, 1 and 2 give indexes 0, 1 and 1, so the last reply
        // repeats.
        const std::size_t index = std::min(route.served++, route.script.replies.size() - 1);
        return route.script.replies[index];
      }
      if (auto it = handlers_.find(key); it != handlers_.end()) {
        // The handler is copied so that it can run after the lock is released. It may then be
        // slow, register routes or be replaced while it runs without blocking others or losing its
        // captures.
        handler = it->second;
      } else {
        handler = longest_prefix_handler(key);
      }
    }
    if (!handler) return json_text_reply(404, R"({"error":"no route"})");
    try {
      return handler(request);
    } catch (...) {
      return json_text_reply(500, R"({"error":"handler failed"})");
    }
  }

  // Under mutex_.
  Handler longest_prefix_handler(const RouteKey& key) const {
    const Handler* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [route, handler] : prefix_handlers_) {
      // The comparison allows equality so that an empty prefix, whose length equals the starting
      // 0, can still match.
      if (route.first == key.first && key.second.starts_with(route.second) && route.second.size() >= best_length) {
        best = &handler;
        best_length = route.second.size();
      }
    }
    return best == nullptr ? Handler() : *best;
  }

  std::unique_ptr<asio::io_context> io_;
  std::optional<tcp::acceptor> acceptor_;
  std::unique_ptr<WebsocketHub> hub_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;  // routes and log
  std::map<RouteKey, ScriptedRoute> scripted_;
  std::map<RouteKey, Handler> handlers_;
  std::map<RouteKey, Handler> prefix_handlers_;
  std::map<std::string, WebsocketHandler> websockets_;
  std::vector<RecordedRequest> log_;

  std::mutex stop_mutex_;
};

}  // namespace

std::expected<std::unique_ptr<Server>, std::string> Server::start(std::uint16_t port) {
  auto server = std::make_unique<ServerImpl>();
  // On failure the unique_ptr destroys the server, and its destructor runs stop() with no threads
  // to join.
  if (auto listening = server->listen(port); !listening) return std::unexpected(listening.error());
  return server;
}

}  // namespace devservice
