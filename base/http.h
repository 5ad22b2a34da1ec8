// HTTP exchange over libcurl. Every request gets its own connection and the transport
// rules of the whole system: https except to loopback hosts, TLS verified against the
// system store, no redirects followed, no control characters in a header. The reply's
// head is told apart from its body, so a caller can still answer from the status when
// the body fails to arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body produced piece by piece while it is sent, so a large file never sits in
// memory whole. `read` fills `buffer` and answers how many bytes it put there; together
// the pieces must come to exactly `size` bytes. An error text ends the transfer.
struct BodySource {
  std::uint64_t size = 0;
  std::function<std::expected<std::size_t, std::string>(char* buffer, std::size_t capacity)> read;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order and exactly as given; the only headers added are Host and, with a
  // body, Content-Length. An empty value is sent as an empty header.
  Headers headers;
  // Raw bytes. POST, PUT and PATCH without a body send an empty one (Content-Length: 0),
  // which intermediaries that insist on a length accept.
  std::optional<std::string> body;
  // From sending until the whole body has been read.
  std::chrono::milliseconds time_limit{30'000};
  std::optional<std::chrono::milliseconds> connect_limit;
  // Another thread may end the transfer through this: it stops within about a second,
  // also while the peer is silent. Stopped before the head, the request fails; after it,
  // the end is as if a handler had answered Stop.
  std::stop_token stop;
  // In place of `body` (POST, PUT or PATCH): the body is read from here as it goes out.
  // A failing or short source fails the request with "request body: " and its reason.
  std::optional<BodySource> body_source;
};

// No reply head arrived: the request was refused before sending, or the connection,
// TLS or the time limit failed first. The message is the transport's own.
struct TransportError {
  std::string message;
  bool timed_out = false;  // the time limit ran out before the head
};

struct Head {
  int status = 0;
  Headers headers;  // of the final reply, in the order received

  // The first header of that name (names compare case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
  // Empty when the reply named none.
  std::string_view content_type() const;
};

struct Response : Head {
  std::string body;  // what arrived, also when body_error is set
  // The head arrived but the body did not, or not all of it; the transport's message.
  std::optional<std::string> body_error;
};

// Sends the request and reads the whole reply.
std::expected<Response, TransportError> exchange(const Request& request);

enum class Flow { Continue, Stop };

struct StreamHandlers {
  // Called once with the final reply's head, before any body byte; may be empty.
  std::function<Flow(const Head&)> on_head;
  // Called with each piece of the body as it arrives, in order; may be empty.
  std::function<Flow(std::string_view bytes)> on_body;
};

struct StreamEnd : Head {
  std::optional<std::string> body_error;  // as in Response
  bool stopped = false;                   // a handler answered Stop; the transfer ended there
};

// Sends the request and hands the reply over piece by piece as it arrives.
std::expected<StreamEnd, TransportError> stream(const Request& request, const StreamHandlers& handlers);

}  // namespace base::http
