// The status rules every JSON client of the service shares (the AI API, the
// container-routed workspace, credit and subscription clients): one request, one JSON
// value or one ChatHttpError. Clients add their base URL and headers and call this.
#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/chat_http_error.h"
#include "base/http.h"

namespace app::identity {

inline constexpr std::size_t kMostReplyBytes = std::size_t{64} << 20;

// What a 2xx body that is not UTF-8 becomes. The AI API's client reads its replies as
// text with each malformed sequence replaced by U+FFFD (one bad byte in a thread title
// costs that title one mark, not the whole list; outside a string the mark is still
// no JSON); the other clients take the body as the UTF-8 it must be.
enum class BadUtf8 { refuse, replace };

struct JsonRequest {
  std::string method;
  std::string url;
  base::http::Headers headers;  // sent in order; Content-Type is added only with a body
  std::optional<nlohmann::json> body;
  std::chrono::milliseconds time_limit{15'000};  // from sending until the body has been read
  BadUtf8 bad_utf8 = BadUtf8::refuse;
};

// "Authorization: Bearer <token>" and "Accept: application/json", in that order.
base::http::Headers bearer_json_headers(std::string_view token);

// The same request with its JSON body already written (compact), for callers that read
// the reply with a record table of their own.
struct TextRequest {
  std::string method;
  std::string url;
  base::http::Headers headers;      // sent in order; Content-Type is added only with a body
  std::optional<std::string> body;  // JSON text
  std::chrono::milliseconds time_limit{15'000};
  // How much of a non-2xx body a server error carries; none: all of it.
  std::optional<std::size_t> server_detail_chars = 512;
  // What one reply may hold: far above any the service sends, and a bound on what a
  // faulty or hostile host can make the application keep.
  std::size_t most_reply_bytes = kMostReplyBytes;
  BadUtf8 bad_utf8 = BadUtf8::refuse;
};

// Transport failure → network; 401 → auth_required (body left unread); any other
// non-2xx status → server with the first 512 characters of the body (or as many as the
// request says; empty when it cannot be read; only the bytes those need are kept); a 2xx
// body that cannot be read → parse "read body: …", one over most_reply_bytes → parse "read
// body: the reply is larger than N bytes" (the transfer ends there), one that is not valid
// UTF-8 → parse, or its malformed sequences replaced, as bad_utf8 says (whatever charset it
// names); else the 2xx body unchanged.
// On a fiber of the service exchange's I/O thread the fiber waits, not the thread (base/http_async.h).
std::expected<std::string, ChatHttpError> text_exchange(const TextRequest& request);

// text_exchange, also telling whether a network failure was the time limit running out
// before the reply's head (for clients that write their own diagnostics).
struct TracedText {
  std::expected<std::string, ChatHttpError> body;
  bool timed_out = false;
};
TracedText traced_text_exchange(const TextRequest& request);

// text_exchange, then the body as one JSON value, else parse with the reader's message.
std::expected<nlohmann::json, ChatHttpError> json_exchange(const JsonRequest& request);

// The reader's message, "; body=" and the first 1024 characters of the body.
ChatHttpError body_parse_error(std::string_view reader_message, std::string_view body);

}  // namespace app::identity
