/*
 * Turns one HTTP request into its reply text or JSON value, or into a ChatHttpError that tells
 * which stage failed. json_exchange writes the body and calls text_exchange, which is
 * traced_text_exchange without its time-out flag; the traced form does the transfer. During the
 * transfer the head handler sets how many body bytes are worth keeping and the body handler fills
 * a shared buffer up to that number. Status, read errors, size and encoding are then judged in
 * that order, and JSON parsing comes last.
 */
#include "app/identity/json_exchange.h"

#include <fmt/format.h>

#include "base/http_async.h"
#include "base/http_text.h"
#include "base/utf8.h"

namespace app::identity {

namespace {

// Caps the excerpt in a parse error, so a malformed reply of many megabytes does not travel whole
// inside the message.
constexpr std::size_t kParseBodyChars = 1024;
// Replies nest a handful of levels; a deeper one is hostile and must not reach
// recursive readers downstream.
constexpr int kMaxJsonDepth = 256;

// The bytes that hold the first `chars` characters of an error body in every charset the
// body is read in (at most four bytes a character), and no more.
std::size_t error_bytes_kept(std::optional<std::size_t> chars, std::size_t most) {
  // With 512 characters and a 64 MiB limit this gives 2048 bytes. Comparing with most / 4 first
  // keeps the product below most and the multiplication from overflowing.
  if (!chars || *chars >= most / 4) return most;
  return *chars * 4;
}

std::expected<nlohmann::json, std::string> parse_json(const std::string& text) {
  bool too_deep = false;
  auto guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    // The parser reports the outermost container at depth 0, so 256 nested containers pass and the
    // 257th sets the flag. Returning false makes the parser discard values, not stop, which is why
    // the flag is checked again once parsing ends.
    if (opens && depth >= kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  try {
    auto value = nlohmann::json::parse(text, guard);
    if (too_deep) return std::unexpected("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return value;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

base::http::Headers bearer_json_headers(std::string_view token) {
  return {{"Authorization", "Bearer " + std::string(token)}, {"Accept", "application/json"}};
}

std::expected<std::string, ChatHttpError> text_exchange(const TextRequest& request) {
  return traced_text_exchange(request).body;
}

TracedText traced_text_exchange(const TextRequest& request) {
  base::http::Request http{.method = request.method,
                           .url = request.url,
                           .headers = request.headers,
                           .body = std::nullopt,
                           .time_limit = request.time_limit,
                           .connect_limit = std::nullopt};
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = *request.body;
  }

  std::string bytes;
  bool too_large = false;
  std::size_t keep = request.most_reply_bytes;
  base::http::StreamHandlers handlers{
      .on_head = [&](const base::http::Head& head) {
        if (head.status < 200 || head.status > 299) keep = error_bytes_kept(request.server_detail_chars, request.most_reply_bytes);
        return head.status == 401 ? base::http::Flow::Stop : base::http::Flow::Continue;
      },
      .on_body = [&](std::string_view piece) {
        // bytes never grows past keep, so the subtraction cannot wrap. A piece that fills the
        // buffer exactly is still accepted; one byte more sets too_large.
        if (piece.size() <= keep - bytes.size()) {
          bytes.append(piece);
          return base::http::Flow::Continue;
        }
        // An error body is cut where its excerpt ends; a reply is refused whole.
        bytes.append(piece.substr(0, keep - bytes.size()));
        too_large = true;
        return base::http::Flow::Stop;
      }};
  auto reply = base::http::await_stream(http, std::move(handlers));
  if (!reply) return {std::unexpected(ChatHttpError::network(reply.error().message)), reply.error().timed_out};
  if (reply->status == 401) return {std::unexpected(ChatHttpError::auth_required())};

  auto status = static_cast<std::uint16_t>(reply->status);
  // Judged before too_large, because an error body cut to its excerpt sets that flag too and must
  // still be reported with its status.
  if (reply->status < 200 || reply->status > 299) {
    std::string detail;
    if (!reply->body_error) {
      detail = base::http::body_text(bytes, reply->content_type());
      if (request.server_detail_chars) detail = std::string(base::utf8::truncate_chars(detail, *request.server_detail_chars));
    }
    return {std::unexpected(ChatHttpError::server(status, std::move(detail)))};
  }
  if (reply->body_error) return {std::unexpected(ChatHttpError::parse("read body: " + *reply->body_error))};
  if (too_large) {
    return {std::unexpected(
        ChatHttpError::parse(fmt::format("read body: the reply is larger than {} bytes", request.most_reply_bytes)))};
  }
  if (request.bad_utf8 == BadUtf8::replace) return {base::utf8::decode_lossy(bytes)};
  if (auto text = base::http::check_utf8_body(bytes); !text) {
    return {std::unexpected(ChatHttpError::parse(text.error()))};
  }
  return {std::move(bytes)};
}

std::expected<nlohmann::json, ChatHttpError> json_exchange(const JsonRequest& request) {
  std::optional<std::string> body;
  // By default dump throws on a string that is not UTF-8; the replace handler writes U+FFFD in its
  // place.
  if (request.body) body = request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The size limits stay at TextRequest's defaults: 512 characters of error detail and
  // kMostReplyBytes for the reply.
  auto text = text_exchange(TextRequest{.method = request.method,
                                        .url = request.url,
                                        .headers = request.headers,
                                        .body = std::move(body),
                                        .time_limit = request.time_limit,
                                        .bad_utf8 = request.bad_utf8});
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = parse_json(*text);
  if (!value) return std::unexpected(body_parse_error(value.error(), *text));
  return std::move(*value);
}

ChatHttpError body_parse_error(std::string_view reader_message, std::string_view body) {
  return ChatHttpError::parse(std::string(reader_message) + "; body=" +
                              std::string(base::utf8::truncate_chars(body, kParseBodyChars)));
}

}  // namespace app::identity
