/*
 * Sends requests to the preview service with the session's bearer token and a header naming the
 * container that should answer. JSON calls go through the shared exchange helpers; uploads and
 * downloads build their own request, because their bodies are streamed and they run under a
 * longer-lived limit and a stop token. Each call first joins its path to the base address and
 * sends nothing if that is refused. `read_container_id` supplies the id that callers pass to the
 * constructor.
 */
#include "app/workspace/workspace_http.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/identity/json_exchange.h"
#include "app/session/session_row.h"
#include "base/http.h"
#include "base/http_text.h"
#include "base/service_hosts.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace app::workspace {

namespace {

using identity::ChatHttpError;

constexpr std::size_t kServerDetailChars = 512;
// Enough bytes of a refused download's body for its first 512 characters in any charset.
constexpr std::size_t kErrorBodyBytes = 4 * kServerDetailChars;

// The cast matters: `isalnum` is undefined for negative values, which a plain `char` above 0x7f
// can have.
bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// type "/" subtype, each a token, optionally followed by parameters without controls.
std::optional<std::string> media_type_problem(std::string_view type) {
  // For `text/plain; charset=utf-8` the slash is at 4 and the semicolon at 10, so the subtype is
  // the 5 characters from position 5. If a semicolon comes before the slash, the unsigned length
  // wraps to a huge count, which `substr` cuts to the end; the type part then contains the
  // semicolon and is refused below.
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return "no slash in media type";
  const std::size_t end = type.find(';');
  const std::string_view main = type.substr(0, slash);
  const std::string_view sub = type.substr(slash + 1, end == std::string_view::npos ? std::string_view::npos : end - slash - 1);
  if (main.empty() || sub.empty()) return "empty type or subtype";
  for (char c : main) {
    if (!token_char(c)) return "invalid character in type";
  }
  for (char c : sub) {
    // A space passes, so `text/plain ; charset=utf-8` is accepted with its space before the
    // semicolon.
    if (!token_char(c) && c != ' ') return "invalid character in subtype";
  }
  // Covers the parameters too, which the loops above did not look at. The whole text is written
  // into a part header, where a line break would end the header early.
  for (unsigned char c : type) {
    if (c < 0x20 || c == 0x7f) return "control character in media type";
  }
  return std::nullopt;
}

// A multipart body sent in three pieces: the part headers, the file's content as its
// source hands it over, the closing boundary.
class MultipartForm {
 public:
  MultipartForm(std::string head, base::http::BodySource content, std::string tail)
      : head_(std::move(head)), content_(std::move(content)), tail_(std::move(tail)) {}

  // Announced as the length of the request body, so `read` has to hand out exactly this many bytes
  // in total.
  std::uint64_t size() const { return head_.size() + content_.size + tail_.size(); }

  // Serves one piece per call and never fills the buffer across a seam. With a head of 200 bytes,
  // content of 1000 and a tail of 50, a 4096-byte buffer gets 200, then 1000, then 50, then 0 for
  // the end. Empty content is skipped, because its end equals the end of the head.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t capacity) {
    if (at_ < head_.size()) return copy_from(head_, at_, buffer, capacity);
    const std::uint64_t content_end = head_.size() + content_.size;
    if (at_ < content_end) {
      // Capped at the announced content size, so a source with more to give cannot push the
      // closing boundary out of place.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, content_end - at_));
      auto got = content_.read(buffer, want);
      if (!got) return got;
      // A zero here means the source ran dry before its announced size; passing it on would look
      // like the end of the whole form.
      if (*got == 0 || *got > want) return std::unexpected(std::string("the file's content ended early"));
      at_ += *got;
      return got;
    }
    return copy_from(tail_, content_end, buffer, capacity);
  }

 private:
  // Needs `at_` to lie within the piece or exactly at its end. At the end of the tail `n` is 0,
  // which is how the reader learns that the form is finished.
  std::size_t copy_from(const std::string& piece, std::uint64_t piece_start, char* buffer, std::size_t capacity) {
    const auto offset = static_cast<std::size_t>(at_ - piece_start);
    const std::size_t n = std::min(capacity, piece.size() - offset);
    std::memcpy(buffer, piece.data() + offset, n);
    at_ += n;
    return n;
  }

  std::string head_;
  base::http::BodySource content_;
  std::string tail_;
  // Position across all three pieces together. It only moves forward, so a form can be sent once.
  std::uint64_t at_ = 0;
};

// A status outside 200..299 (but 401): server, with the start of the body as its detail,
// or none when the body did not arrive whole.
ChatHttpError refusal(const base::http::Head& head, std::string_view body, bool body_failed) {
  std::string detail;
  if (!body_failed) {
    // The text is decoded before it is cut, so the limit counts characters and does not split one
    // in the middle.
    detail = std::string(base::utf8::truncate_chars(base::http::body_text(body, head.content_type()), kServerDetailChars));
  }
  return ChatHttpError::server(static_cast<std::uint16_t>(head.status), std::move(detail));
}

// The status rules for the replies json_exchange does not read (multipart forms).
std::expected<std::string, ChatHttpError> checked_body(
    const std::expected<base::http::Response, base::http::TransportError>& reply) {
  // The order decides which error wins. A refusal whose body broke off still reports its status,
  // and a broken body becomes an error of its own only after a 2xx status.
  if (!reply) return std::unexpected(ChatHttpError::network(reply.error().message));
  if (reply->status == 401) return std::unexpected(ChatHttpError::auth_required());
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(refusal(*reply, reply->body, reply->body_error.has_value()));
  }
  if (reply->body_error) return std::unexpected(ChatHttpError::parse("read body: " + *reply->body_error));
  return reply->body;
}

}  // namespace

WorkspaceHttp::WorkspaceHttp(std::string token, std::string container_id)
    : base_(base::service_base(base::ServiceHost::Preview)),
      token_(std::move(token)),
      container_id_(std::move(container_id)) {}

std::expected<std::string, ChatHttpError> WorkspaceHttp::url_for(std::string_view path) const {
  // Without the leading slash the path would run into the host and carry the token away.
  if (!path.starts_with('/')) return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  return base_ + std::string(path);
}

// Built anew for each call from the token and container id given to the constructor; a refreshed
// token therefore needs a new `WorkspaceHttp`.
base::http::Headers WorkspaceHttp::json_headers() const {
  return {{"Authorization", "Bearer " + token_},
          {std::string(kRoutingHeader), container_id_},
          {"Accept", "application/json"}};
}

// The body is JSON text that the caller has already written, and the reply comes back as text;
// `request` is the counterpart that takes and returns JSON values.
std::expected<std::string, ChatHttpError> WorkspaceHttp::request_text(std::string_view method, std::string_view path,
                                                                      std::optional<std::string> json_body) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::text_exchange(identity::TextRequest{.method = std::string(method),
                                                       .url = std::move(*url),
                                                       .headers = json_headers(),
                                                       .body = std::move(json_body),
                                                       .time_limit = kTimeLimit});
}

std::expected<nlohmann::json, ChatHttpError> WorkspaceHttp::request(std::string_view method, std::string_view path,
                                                                    std::optional<nlohmann::json> body) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::json_exchange(identity::JsonRequest{.method = std::string(method),
                                                       .url = std::move(*url),
                                                       .headers = json_headers(),
                                                       .body = std::move(body),
                                                       .time_limit = kTimeLimit});
}

// Differs from `request` in that the method is fixed and the caller's limit replaces `kTimeLimit`.
std::expected<nlohmann::json, ChatHttpError> WorkspaceHttp::post_with_timeout(std::string_view path,
                                                                              nlohmann::json body,
                                                                              std::chrono::milliseconds limit) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  return identity::json_exchange(identity::JsonRequest{
      .method = "POST", .url = std::move(*url), .headers = json_headers(), .body = std::move(body), .time_limit = limit});
}

// Makes a name fit between the quotes of a part header. Quotes and backslashes get a backslash in
// front, and control bytes become spaces, so a line break in a name cannot start a new header.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 names whole.
std::string quoted_part_file_name(std::string_view name) {
  std::string quoted;
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    const auto byte = static_cast<unsigned char>(c);
    quoted += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
  }
  return quoted;
}

std::expected<std::string, ChatHttpError> WorkspaceHttp::upload_file(std::string_view path,
                                                                     std::string_view file_name,
                                                                     std::string_view media_type,
                                                                     base::http::BodySource content,
                                                                     std::stop_token stop) const {
  // Checked before anything is built, because the form below copies the type into a header as it
  // stands.
  if (auto problem = media_type_problem(media_type)) return std::unexpected(ChatHttpError::parse("mime: " + *problem));
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  // A fresh random boundary for each upload makes it very unlikely that the file itself contains
  // the separator.
  const std::string boundary = "kestrelon-" + base::uuid_v4();
  // Held by shared pointer because the reader lambda below keeps it alive, and copies of that
  // lambda must share one read position. The head carries a `path` field with the fixed value
  // `web/` and then the headers of the file part. The line break that opens the tail belongs to
  // the boundary, not to the file.
  auto form = std::make_shared<MultipartForm>(
      fmt::format("--{0}\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nweb/\r\n"
                  "--{0}\r\nContent-Disposition: form-data; name=\"files\"; filename=\"{1}\"\r\nContent-Type: {2}\r\n\r\n",
                  boundary, quoted_part_file_name(file_name), media_type),
      std::move(content), fmt::format("\r\n--{}--\r\n", boundary));
  const std::uint64_t size = form->size();
  base::http::Request request{.method = "POST",
                              .url = std::move(*url),
                              .headers = {{"Authorization", "Bearer " + token_},
                                          {std::string(kRoutingHeader), container_id_},
                                          {"Accept", "application/json"},
                                          {"Content-Type", "multipart/form-data; boundary=" + boundary}},
                              .body = std::nullopt,
                              .time_limit = kTransferLimit,
                              .connect_limit = std::nullopt,
                              .stop = std::move(stop),
                              .body_source = base::http::BodySource{
                                  .size = size, .read = [form](char* buffer, std::size_t capacity) {
                                    return form->read(buffer, capacity);
                                  }}};
  const auto reply = base::http::exchange(request);
  auto body = checked_body(reply);
  if (!body) return std::unexpected(std::move(body.error()));
  // The body is returned as text, so bytes that are not valid UTF-8 are reported as a parse error
  // instead of being passed on.
  if (auto text = base::http::check_utf8_body(*body); !text) return std::unexpected(ChatHttpError::parse(text.error()));
  return std::move(*body);
}

std::expected<void, ChatHttpError> WorkspaceHttp::download_file(std::string_view path, const DownloadSink& sink,
                                                                std::stop_token stop) const {
  auto url = url_for(path);
  if (!url) return std::unexpected(std::move(url.error()));
  base::http::Request request{.method = "GET",
                              .url = std::move(*url),
                              .headers = {{"Authorization", "Bearer " + token_},
                                          {std::string(kRoutingHeader), container_id_}},
                              .body = std::nullopt,
                              .time_limit = kTransferLimit,
                              .connect_limit = std::nullopt,
                              .stop = stop};
  // The handlers below write these three locals by reference while the stream runs; the checks
  // after it read them to choose the result.
  bool success = false;
  std::string error_text;  // the start of a refusal's body, for its detail
  std::optional<ChatHttpError> sink_error;
  base::http::StreamHandlers handlers{
      .on_head = [&](const base::http::Head& head) {
        success = head.status >= 200 && head.status <= 299;
        // The body of a 401 is not used for its error, so there is no reason to receive it. Other
        // refusals go on, to collect their detail.
        return head.status == 401 ? base::http::Flow::Stop : base::http::Flow::Continue;
      },
      .on_body = [&](std::string_view piece) {
        if (!success) {
          // Takes only what still fits: with 2000 bytes held, a 100-byte piece adds 48, reaches
          // 2048 and stops the stream. The `min` keeps the unsigned subtraction from wrapping
          // below zero.
          error_text.append(piece.substr(0, kErrorBodyBytes - std::min(kErrorBodyBytes, error_text.size())));
          return error_text.size() < kErrorBodyBytes ? base::http::Flow::Continue : base::http::Flow::Stop;
        }
        // Reached only for a 2xx status, so the text of a refusal never lands in the sink. The
        // sink's error is kept aside because a handler can only answer with continue or stop.
        if (auto taken = sink(piece); !taken) {
          sink_error = std::move(taken.error());
          return base::http::Flow::Stop;
        }
        return base::http::Flow::Continue;
      }};
  auto end = base::http::stream(request, handlers);
  if (!end) return std::unexpected(ChatHttpError::network(end.error().message));
  if (end->status == 401) return std::unexpected(ChatHttpError::auth_required());
  // Comes before the body checks: reading a refusal may have been cut short on purpose once enough
  // detail was held, and the status says more than that stop.
  if (!success) return std::unexpected(refusal(*end, error_text, end->body_error.has_value()));
  // The sink's own error goes ahead of the two checks below, which could otherwise describe the
  // halt it caused as a transfer problem.
  if (sink_error) return std::unexpected(std::move(*sink_error));
  if (end->body_error) return std::unexpected(ChatHttpError::network("read body: " + *end->body_error));
  // On a 2xx status the handlers stop only with `sink_error` set, which was returned above, so a
  // stop seen here came from outside them. It has to be an error, since the sink may hold only
  // part of the file.
  if (end->stopped) return std::unexpected(ChatHttpError::network("read body: the transfer was stopped"));
  return {};
}

// Errors with status 503 are made here, before any request; they do not come from the server.
std::expected<std::string, ChatHttpError> read_container_id(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(ChatHttpError::server(503, "store lock poisoned"));
  // The guard stays in scope until the function returns, so the row is read and the id copied out
  // under the store's lock.
  auto guard = (*state)->store->lock();
  if (!guard) return std::unexpected(ChatHttpError::server(503, "store lock poisoned"));
  auto row = session::row::get(guard->connection());
  if (!row) return std::unexpected(ChatHttpError::server(503, "session read failed: " + row.error().message));
  // Two levels of absence: a failed read was handled above, while a read that worked but found no
  // row means nobody is signed in. A row with an empty id is a session whose container cannot be
  // addressed yet.
  if (!*row) return std::unexpected(ChatHttpError::auth_required());
  if ((*row)->container_id.empty()) return std::unexpected(ChatHttpError::server(503, "container not ready"));
  return (*row)->container_id;
}

}  // namespace app::workspace
