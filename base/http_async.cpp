/*
 * Runs many HTTP transfers at once on one I/O thread by joining libcurl's multi interface to an
 * asio loop. A request is prepared on the caller's thread and posted to the loop; libcurl names
 * the sockets and timeouts to watch, their events are fed back to it, and finished transfers have
 * their completions posted. The job tables are touched on that thread alone and need no lock. The
 * awaiting forms suspend a fiber of that thread, and elsewhere fall back to the blocking calls.
 */
#include "base/http_async.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/fiber.h"
#include "base/internal/http_transfer.h"

namespace base::http {

namespace asio = boost::asio;

namespace {

// Set while the loop runs, so code on an I/O thread can find the client it belongs to; null on
// other threads.
thread_local AsyncClient* io_thread_client = nullptr;

constexpr std::string_view kClosed = "cancelled: the HTTP client was closed";

}  // namespace

struct AsyncClient::Engine {
  // The transfer sits behind a pointer, so its address stays the same while the job moves from
  // closure to map to finish.
  struct Job {
    std::unique_ptr<internal::Transfer> transfer;
    StreamDone done;
    std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop;  // not movable itself
  };

  // A socket libcurl asked us to watch. The descriptor is libcurl's: released, never closed.
  struct Watch {
    explicit Watch(asio::io_context& io) : descriptor(io) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    // This and writing are true while a wait for that direction is pending, so that no second one
    // is armed.
    bool reading = false;
    bool writing = false;
    bool removed = false;
  };

  // The work guard keeps io.run() from returning while the loop is idle. The callbacks are
  // registered before the thread starts, so no transfer can run without them.
  explicit Engine(AsyncClient& client) : owner(client), timer(io), work(asio::make_work_guard(io)) {
    internal::global_init();
    multi = curl_multi_init();
    if (multi != nullptr) {
      curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
      curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
      curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
    thread = std::thread([this] {
      io_thread_client = &this->owner;
      io.run();
      io_thread_client = nullptr;
    });
  }

  // The completions the teardown hands out still run: the thread ends once they have.
  void shut_down() {
    // Must not be reached from the I/O thread, since a thread cannot join itself.
    asio::post(io, [this] { teardown(); });
    thread.join();
  }

  // Everything below runs on the I/O thread.

  void add(std::uint64_t id, Job job) {
    // A request that arrives after closing, or when no multi handle could be made, still gets its
    // completion, with an error.
    if (closed || multi == nullptr) {
      auto end = job.transfer->abandon(std::string(kClosed));
      finish(std::move(job), std::move(end));
      return;
    }
    CURL* handle = job.transfer->handle();
    if (CURLMcode added = curl_multi_add_handle(multi, handle); added != CURLM_OK) {
      auto end = job.transfer->abandon(curl_multi_strerror(added));
      finish(std::move(job), std::move(end));
      return;
    }
    // Read before the job is moved into the map. A later stop request is posted behind this step
    // and so finds the job filed.
    const bool stop_came_first = job.transfer->request().stop.stop_requested();
    by_handle.emplace(handle, id);
    jobs.emplace(id, std::move(job));
    // A stop requested before the job was filed found nothing to end.
    if (stop_came_first) stop(id);
  }

  // Takes the job off the wire and hands `end` to its completion.
  void complete(std::uint64_t id, std::expected<StreamEnd, TransportError> end) {
    auto found = jobs.find(id);
    // A job already completed is gone from the map, so a late stop does nothing and the completion
    // is handed out once.
    if (found == jobs.end()) return;
    Job job = std::move(found->second);
    jobs.erase(found);
    by_handle.erase(job.transfer->handle());
    // The handle leaves the multi while its transfer is still alive; finish destroys the transfer.
    curl_multi_remove_handle(multi, job.transfer->handle());
    finish(std::move(job), std::move(end));
  }

  void finish(Job job, std::expected<StreamEnd, TransportError> end) {
    // Destroying the stop callback waits for one running on another thread, so no further stop for
    // this job is posted afterwards.
    job.on_stop.reset();
    job.transfer.reset();
    // Lowered before the completion runs, so a completion that reads the count does not find its
    // own request in it.
    --in_flight;
    // Later, so a completion that starts another request never runs inside this one's step.
    asio::post(io, [done = std::move(job.done), end = std::move(end)]() mutable { done(std::move(end)); });
  }

  void stop(std::uint64_t id) {
    auto found = jobs.find(id);
    if (found == jobs.end()) return;
    complete(id, found->second.transfer->stop_now());
  }

  void cancel_all() {
    // Set before the jobs are ended, so an add still queued behind this step is refused.
    closed = true;
    while (!jobs.empty()) {
      // Starts from the front each time because complete erases the entry.
      auto first = jobs.begin();
      complete(first->first, first->second.transfer->abandon(std::string(kClosed)));
    }
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi, fd, events, &running);
    // Any call into libcurl may finish transfers, so the results are fetched straight after it.
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = by_handle.find(message->easy_handle);
      if (found == by_handle.end()) continue;
      const std::uint64_t id = found->second;
      // Copied out first: libcurl's message does not survive the removal of the handle inside
      // complete.
      const CURLcode code = message->data.result;
      complete(id, jobs.at(id).transfer->finish(code));
    }
  }

  // Arms a single wait for one direction, if it is wanted and none is pending. With wanted at
  // CURL_POLL_IN, the read call arms and the write call returns at once. The closure shares the
  // entry, which therefore outlives its removal from the map until the wait has reported.
  void watch(const std::shared_ptr<Watch>& entry, bool for_read) {
    bool& armed = for_read ? entry->reading : entry->writing;
    const int bit = for_read ? CURL_POLL_IN : CURL_POLL_OUT;
    if (armed || entry->removed || (entry->wanted & bit) == 0) return;
    armed = true;
    const auto kind = for_read ? asio::posix::stream_descriptor::wait_read : asio::posix::stream_descriptor::wait_write;
    entry->descriptor.async_wait(kind, [this, entry, for_read](const boost::system::error_code& error) {
      (for_read ? entry->reading : entry->writing) = false;
      // Checked before the descriptor is used, because forget has released the socket from a
      // removed entry.
      if (entry->removed || error == asio::error::operation_aborted) return;
      const int events = error ? CURL_CSELECT_ERR : (for_read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
      // libcurl may call on_socket from in here and arm this direction again, which works because
      // the flag is already cleared; the call below then finds it armed and returns.
      act(entry->descriptor.native_handle(), events);
      watch(entry, for_read);  // libcurl may still want it, or may have dropped it meanwhile
    });
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto& engine = *static_cast<Engine*>(user);
    auto found = engine.watches.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (found != engine.watches.end()) {
        engine.forget(*found->second);
        engine.watches.erase(found);
      }
      return 0;
    }
    if (found == engine.watches.end()) {
      auto entry = std::make_shared<Watch>(engine.io);
      boost::system::error_code error;
      entry->descriptor.assign(fd, error);
      if (error) return -1;  // libcurl fails the transfers on this socket
      found = engine.watches.emplace(fd, std::move(entry)).first;
    }
    const std::shared_ptr<Watch> entry = found->second;
    // Stored before the watch calls, which read it. A pending wait for a direction no longer
    // wanted is left to report once and is not armed again.
    entry->wanted = what;
    if ((what & CURL_POLL_IN) == 0 && (what & CURL_POLL_OUT) == 0) return 0;
    engine.watch(entry, true);
    engine.watch(entry, false);
    return 0;
  }

  // libcurl keeps one timeout per multi handle, and a negative value withdraws it. Setting a new
  // expiry cancels the earlier wait, whose handler then sees an error and does nothing. A timeout
  // of 0 also goes through the loop, since libcurl must not be called from inside its own
  // callback.
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto& engine = *static_cast<Engine*>(user);
    if (timeout_ms < 0) {
      engine.timer.cancel();
      return 0;
    }
    engine.timer.expires_after(std::chrono::milliseconds(timeout_ms));
    engine.timer.async_wait([&engine](const boost::system::error_code& error) {
      if (!error) engine.act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void forget(Watch& entry) {
    // Set before the cancel for the sake of a handler already queued with success, which the
    // cancel can no longer reach.
    entry.removed = true;
    boost::system::error_code ignored;
    entry.descriptor.cancel(ignored);
    (void)entry.descriptor.release();
  }

  // The order matters: jobs end while the multi they must be removed from still exists, and the
  // watches are emptied before the cleanup, so a removal reported then finds no entry. Dropping
  // the work guard last lets io.run() return once the queued completions have run.
  void teardown() {
    cancel_all();
    timer.cancel();
    for (auto& [fd, entry] : watches) forget(*entry);
    watches.clear();
    if (multi != nullptr) curl_multi_cleanup(multi);
    multi = nullptr;
    work.reset();
  }

  AsyncClient& owner;
  asio::io_context io;
  asio::steady_timer timer;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  CURLM* multi = nullptr;
  std::map<std::uint64_t, Job> jobs;                  // I/O thread only
  std::unordered_map<CURL*, std::uint64_t> by_handle;  // I/O thread only
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches;
  bool closed = false;  // I/O thread only
  // Makes close act once, whichever threads call it; closed is the flag the loop itself goes by.
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> next_id{0};
  // Counts from the call to stream until finish, including requests still queued for the loop.
  std::atomic<std::size_t> in_flight{0};
  std::thread thread;  // last: it starts once everything it uses is made
};

AsyncClient::AsyncClient() : engine_(std::make_unique<Engine>(*this)) {}

AsyncClient::~AsyncClient() { engine_->shut_down(); }

void AsyncClient::stream(Request request, StreamHandlers handlers, StreamDone done) {
  Engine& engine = *engine_;
  const bool stoppable = request.stop.stop_possible();
  // Taken now because the request is moved into the transfer on the next line.
  std::stop_token stop = request.stop;
  Engine::Job job{.transfer = std::make_unique<internal::Transfer>(std::move(request), std::move(handlers)),
                  .done = std::move(done),
                  .on_stop = nullptr};
  // Raised before prepare, so that finish can lower it on the failing path too.
  ++engine.in_flight;
  auto prepared = job.transfer->prepare();
  if (!prepared) {
    // A refused request is also answered through the loop, so done does not run inside this call.
    asio::post(engine.io, [&engine, job = std::move(job), error = std::move(prepared.error())]() mutable {
      engine.finish(std::move(job), std::unexpected(std::move(error)));
    });
    return;
  }
  const std::uint64_t id = engine.next_id++;
  if (stoppable) {
    // Runs on the thread that requests the stop, or right here if that has already happened, so it
    // only posts the work to the loop.
    std::function<void()> on_stop = [&engine, id] { asio::post(engine.io, [&engine, id] { engine.stop(id); }); };
    job.on_stop = std::make_unique<std::stop_callback<std::function<void()>>>(std::move(stop), std::move(on_stop));
  }
  asio::post(engine.io, [&engine, id, job = std::move(job)]() mutable { engine.add(id, std::move(job)); });
}

void AsyncClient::exchange(Request request, ExchangeDone done) {
  // Shared by the body handler and the completion, both of which outlive this call.
  auto response = std::make_shared<Response>();
  StreamHandlers handlers{.on_head = {}, .on_body = [response](std::string_view bytes) {
                            response->body.append(bytes);
                            return Flow::Continue;
                          }};
  stream(std::move(request), std::move(handlers),
         [response, done = std::move(done)](std::expected<StreamEnd, TransportError> end) mutable {
           if (!end) {
             done(std::unexpected(std::move(end.error())));
             return;
           }
           static_cast<Head&>(*response) = std::move(static_cast<Head&>(*end));
           response->body_error = std::move(end->body_error);
           done(std::move(*response));
         });
}

void AsyncClient::close() {
  if (engine_->closing.exchange(true)) return;
  // Ends the jobs but leaves the loop running, so later requests are still answered, with the
  // closed error.
  asio::post(engine_->io, [&engine = *engine_] { engine.cancel_all(); });
}

void AsyncClient::post(std::move_only_function<void()> work) { asio::post(engine_->io, std::move(work)); }

std::size_t AsyncClient::in_flight() const { return engine_->in_flight.load(); }

AsyncClient* AsyncClient::on_this_thread() { return io_thread_client; }

std::expected<StreamEnd, TransportError> await_stream(const Request& request, StreamHandlers handlers) {
  AsyncClient* client = AsyncClient::on_this_thread();
  // Waiting on the I/O thread outside a fiber would block the loop that has to deliver the result,
  // so that case takes the blocking call, which needs no loop.
  if (client == nullptr || !fiber::inside()) return stream(request, handlers);
  return fiber::await<std::expected<StreamEnd, TransportError>>(
      [&](std::move_only_function<void(std::expected<StreamEnd, TransportError>)> done) {
        // Capturing by reference holds because await keeps this frame in place until the result is
        // in; the request itself is copied.
        client->stream(request, std::move(handlers), std::move(done));
      });
}

std::expected<Response, TransportError> await_exchange(const Request& request) {
  AsyncClient* client = AsyncClient::on_this_thread();
  // The same choice as in await_stream: suspend only on a fiber of a client's thread, block
  // otherwise.
  if (client == nullptr || !fiber::inside()) return exchange(request);
  return fiber::await<std::expected<Response, TransportError>>(
      [&](std::move_only_function<void(std::expected<Response, TransportError>)> done) {
        client->exchange(request, std::move(done));
      });
}

}  // namespace base::http
