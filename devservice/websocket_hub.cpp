/*
 * Runs WebSocket connections whose handlers are plain blocking code. Each adopted socket becomes a
 * Session with a coroutine on its own strand, which does the handshake and then reads, while the
 * route's handler runs on a separate thread. Messages cross between the two through an inbox and
 * an outbox under the session's mutex; writes are posted back to the strand. The hub keeps weak
 * references to sessions and owns the handler threads, so stop() can wake every handler and join
 * its thread.
 */
#include "devservice/websocket_hub.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace devservice {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Makes co_await hand back the error code as part of a tuple instead of throwing it.
constexpr auto as_tuple_result = asio::as_tuple(asio::use_awaitable);

constexpr std::uint16_t normal_closure = 1000;
constexpr std::uint16_t internal_error = 1011;

// Must be owned by a shared_ptr, since sending calls shared_from_this. The coroutine, the handler
// thread and pending writes each hold a reference, so the session lasts until the last of them is
// done.
class Session final : public WebsocketSession, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, RecordedRequest upgrade) : ws_(std::move(socket)), upgrade_(std::move(upgrade)) {}

  asio::any_io_executor executor() { return ws_.get_executor(); }

  // The handshake answers the request the server already read, rebuilt from the log.
  asio::awaitable<bool> accept() {
    http::request<http::empty_body> request;
    request.method_string(upgrade_.method);
    request.target(upgrade_.target);
    request.version(11);
    // insert, unlike set, keeps headers that occur more than once.
    for (const auto& [name, value] : upgrade_.headers) request.insert(name, value);
    auto [error] = co_await ws_.async_accept(request, as_tuple_result);
    co_return !error;
  }

  asio::awaitable<void> read_loop() {
    for (;;) {
      beast::flat_buffer buffer;
      auto [error, size] = co_await ws_.async_read(buffer, as_tuple_result);
      if (error) {
        // Only a close by the WebSocket protocol leaves a code to report; a dropped connection
        // reports none.
        finish(error == websocket::error::closed ? std::optional(ws_.reason().code) : std::nullopt);
        co_return;
      }
      // Taken after the await, so the lock is never held while the coroutine is suspended.
      std::lock_guard lock(mutex_);
      inbox_.push_back(WebsocketMessage{ws_.got_binary(), beast::buffers_to_string(buffer.data())});
      arrived_.notify_all();
    }
  }

  // The server is stopping: no message will arrive and nothing more is written.
  void end() { finish(std::nullopt); }

  const RecordedRequest& upgrade() const override { return upgrade_; }

  std::optional<WebsocketMessage> receive(std::optional<std::chrono::milliseconds> limit) override {
    std::unique_lock lock(mutex_);
    // Testing the state, not just the signal, covers spurious wake-ups and messages that came
    // before the wait began.
    auto ready = [this] { return !inbox_.empty() || ended_; };
    if (limit)
      arrived_.wait_for(lock, *limit, ready);
    else
      arrived_.wait(lock, ready);
    // The inbox is checked, not ended_, so messages that arrived before the end are still
    // delivered. An empty result can mean either the time limit or the end.
    if (inbox_.empty()) return std::nullopt;
    WebsocketMessage message = std::move(inbox_.front());
    inbox_.pop_front();
    return message;
  }

  // True means queued, not written: a later write error shows up as the end of the session.
  bool send(WebsocketMessage message) override {
    return enqueue(Outgoing{.message = std::move(message), .close = std::nullopt});
  }

  void close(std::uint16_t code, std::string reason) override {
    websocket::close_reason frame(code);
    // A close frame has room for 123 bytes of reason.
    frame.reason.assign(reason.data(), std::min<std::size_t>(reason.size(), frame.reason.max_size()));
    // The result is ignored on purpose: once a close is queued or the connection has ended, a
    // further close does nothing and the first one stands.
    enqueue(Outgoing{.message = {}, .close = frame});
  }

  // Turns false as soon as a close is queued, even while earlier messages are still waiting to be
  // written.
  bool is_open() const override {
    std::lock_guard lock(mutex_);
    return !closing_;
  }

  std::optional<std::uint16_t> peer_close_code() const override {
    std::lock_guard lock(mutex_);
    return peer_code_;
  }

 private:
  struct Outgoing {
    WebsocketMessage message;
    std::optional<websocket::close_reason> close;  // a close frame in place of a message
  };

  bool enqueue(Outgoing outgoing) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return false;
      // Set under the same lock as the test above, so no message can be queued behind the close
      // frame.
      if (outgoing.close) closing_ = true;
      outbox_.push_back(std::move(outgoing));
    }
    // Callers are on other threads, and the stream may be used only on its strand. The captured
    // pointer keeps the session alive until pump has run.
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->pump(); });
    return true;
  }

  // On the strand: one write at a time, in queue order.
  void pump() {
    // A write is under way; its completion calls pump again and picks up whatever was queued
    // meanwhile.
    if (writing_) return;
    {
      std::lock_guard lock(mutex_);
      if (outbox_.empty()) return;
      // Kept in a member because async_write does not copy the data: it must stay put until the
      // write completes.
      current_ = std::move(outbox_.front());
      outbox_.pop_front();
    }
    writing_ = true;
    auto self = shared_from_this();
    if (current_.close) {
      // No further pump is needed, as nothing can be queued after a close.
      ws_.async_close(*current_.close, [self](beast::error_code) { self->writing_ = false; });
      return;
    }
    ws_.binary(current_.message.binary);
    ws_.async_write(asio::buffer(current_.message.data), [self](beast::error_code error, std::size_t) {
      // Cleared before pump is called, which would otherwise return at once and leave the queue
      // stuck.
      self->writing_ = false;
      if (error) return self->finish(std::nullopt);
      self->pump();
    });
  }

  void finish(std::optional<std::uint16_t> peer_code) {
    std::lock_guard lock(mutex_);
    // Reader, writer and stop() can all arrive here; the first one decides the peer code and later
    // calls change nothing.
    if (ended_) return;
    ended_ = closing_ = true;
    peer_code_ = peer_code;
    arrived_.notify_all();
  }

  websocket::stream<tcp::socket> ws_;  // used on its strand only
  const RecordedRequest upgrade_;

  mutable std::mutex mutex_;  // everything below but the strand-only pair
  std::condition_variable arrived_;
  std::deque<WebsocketMessage> inbox_;
  std::deque<Outgoing> outbox_;
  bool closing_ = false;  // a close is queued or the connection ended: sends are refused
  bool ended_ = false;    // nothing more will arrive
  std::optional<std::uint16_t> peer_code_;

  bool writing_ = false;  // strand only
  Outgoing current_;      // strand only: the frame being written
};

// The flag is shared because the entry can move within the vector while the thread still has to
// set it.
struct HandlerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

// Held by shared_ptr so that a connection's coroutine can use it after the hub is gone. The
// io_context is only referenced and must outlive it.
struct WebsocketHub::State {
  explicit State(asio::io_context& context) : io(context) {}

  void start_handler(const std::shared_ptr<Session>& session, WebsocketHandler handler) {
    std::lock_guard lock(mutex);
    // stop() has already taken the threads it will join, so one started now would be left
    // unjoined.
    if (stopped) return;
    // Finished threads are collected whenever a new handler starts. done is the last thing a
    // thread sets, so these joins hardly wait.
    std::erase_if(threads, [](HandlerThread& entry) {
      if (!*entry.done) return false;
      entry.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      threads.push_back(HandlerThread{std::thread([session, handler = std::move(handler), done] {
                                        // An exception leaving a thread would terminate the
                                        // process, so it becomes a close with code 1011 instead.
                                        try {
                                          handler(*session);
                                          session->close(normal_closure, {});
                                        } catch (...) {
                                          session->close(internal_error, {});
                                        }
                                        *done = true;
                                      }),
                                      done});
    } catch (const std::system_error&) {
      // The system could not start a thread; the peer is told by the close code.
      session->close(internal_error, {});
    }
  }

  asio::io_context& io;
  std::mutex mutex;
  bool stopped = false;
  std::vector<std::weak_ptr<Session>> sessions;
  std::vector<HandlerThread> threads;
};

WebsocketHub::WebsocketHub(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

WebsocketHub::~WebsocketHub() { stop(); }

void WebsocketHub::adopt(int socket_fd, RecordedRequest upgrade, WebsocketHandler handler) {
  tcp::socket socket(asio::make_strand(state_->io));
  beast::error_code error;
  // Takes over the descriptor. If this fails, the socket does not own it, so it has to be closed
  // by hand.
  socket.assign(tcp::v4(), socket_fd, error);
  if (error) {
    ::close(socket_fd);
    return;
  }
  auto session = std::make_shared<Session>(std::move(socket), std::move(upgrade));
  {
    // Registered before the handshake, so stop() can reach a session that has no handler yet.
    // Expired entries are dropped on the way.
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->sessions, [](const auto& weak) { return weak.expired(); });
    state_->sessions.push_back(session);
  }
  // Everything is passed as a parameter because parameters are kept in the coroutine's frame,
  // whereas captures would vanish with the lambda when adopt returns.
  auto run = [](std::shared_ptr<State> state, std::shared_ptr<Session> self,
                WebsocketHandler route) -> asio::awaitable<void> {
    if (!co_await self->accept()) co_return;
    // The handler starts only after a successful handshake. Messages that arrive before its first
    // receive wait in the inbox.
    state->start_handler(self, std::move(route));
    co_await self->read_loop();
  };
  asio::co_spawn(session->executor(), run(state_, session, std::move(handler)), asio::detached);
}

void WebsocketHub::stop() {
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<HandlerThread> threads;
  {
    // Only the lists are taken under the lock; joining while holding it would block a coroutine
    // waiting in start_handler.
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    for (const auto& weak : state_->sessions)
      if (auto session = weak.lock()) sessions.push_back(std::move(session));
    state_->sessions.clear();
    threads = std::move(state_->threads);
    state_->threads.clear();
  }
  // Must come before the joins: it wakes handlers blocked in receive. A handler that still does
  // not return holds stop() up, and one that calls stop() itself would be joining its own thread.
  for (const auto& session : sessions) session->end();
  for (auto& entry : threads) entry.thread.join();
}

}  // namespace devservice
