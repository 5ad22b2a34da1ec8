// The asynchronous HTTP exchange: libcurl's multi interface driven by one I/O thread, so
// a thousand requests in flight cost no thread each and a silent peer holds nobody up.
// Every request keeps the transport rules, time limits and error classification of the
// blocking exchange (http.h); only the wait differs.
//
// Handlers and completions run on the I/O thread, one at a time: they must be short and
// must not wait. Code that wants to read a reply in straight-line form runs in a fiber
// on that thread (fiber.h) and calls `await_stream`/`await_exchange`.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>

#include "base/http.h"

namespace base::http {

class AsyncClient {
 public:
  using StreamDone = std::move_only_function<void(std::expected<StreamEnd, TransportError>)>;
  using ExchangeDone = std::move_only_function<void(std::expected<Response, TransportError>)>;

  AsyncClient();   // starts the I/O thread
  ~AsyncClient();  // closes, then joins the I/O thread
  AsyncClient(const AsyncClient&) = delete;
  AsyncClient& operator=(const AsyncClient&) = delete;

  // Starts the request; `done` is called exactly once, also when the request is refused
  // before sending or the client is closed. A stop requested through the request's token
  // ends it at once, as the blocking exchange reports a stop.
  void stream(Request request, StreamHandlers handlers, StreamDone done);
  void exchange(Request request, ExchangeDone done);

  // Ends every request in flight at once ("cancelled: …" before the head, the same as
  // the body's error after it) and refuses every later one the same way; idempotent.
  void close();

  // Runs `work` on the I/O thread after what is queued there; dropped once closed and
  // drained. Fibers are resumed this way.
  void post(std::move_only_function<void()> work);

  // Requests started and not yet completed.
  std::size_t in_flight() const;

  // The client whose I/O thread this is; none on any other thread.
  static AsyncClient* on_this_thread();

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

// On a fiber running on a client's I/O thread: starts the request there and suspends the
// fiber until it completes, the thread serving everything else meanwhile. Anywhere else:
// the blocking exchange (a worker that owns its thread, a test).
std::expected<StreamEnd, TransportError> await_stream(const Request& request, StreamHandlers handlers);
std::expected<Response, TransportError> await_exchange(const Request& request);

}  // namespace base::http
