#include "app/threads/ai_exchange.h"

#include <cstdint>

#include "base/http.h"
#include "base/http_text.h"
#include "base/service_hosts.h"

namespace app::threads {

namespace {

using identity::ChatHttpError;

constexpr std::size_t kServerDetailChars = 512;
constexpr std::size_t kParseBodyChars = 1024;

}  // namespace

std::expected<std::string, ChatHttpError> ai_exchange(std::string_view access_token, const AiRequest& request,
                                                      std::chrono::milliseconds time_limit) {
  // Without the leading slash the path would run into the host and carry the token
  // to another origin.
  if (!request.path.starts_with('/')) {
    return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  }
  base::http::Request http{.method = std::string(request.method),
                           .url = base::service_base(base::ServiceHost::Ai) + request.path,
                           .headers = {{"Authorization", "Bearer " + std::string(access_token)},
                                       {"Accept", "application/json"}},
                           .body = std::nullopt,
                           .time_limit = time_limit,
                           .connect_limit = std::nullopt};
  if (request.body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = *request.body;
  }

  std::string bytes;
  const base::http::StreamHandlers handlers{
      .on_head = [](const base::http::Head& head) {
        return head.status == 401 ? base::http::Flow::Stop : base::http::Flow::Continue;
      },
      .on_body = [&](std::string_view piece) {
        bytes.append(piece);
        return base::http::Flow::Continue;
      }};
  auto reply = base::http::stream(http, handlers);
  if (!reply) return std::unexpected(ChatHttpError::network(reply.error().message));
  if (reply->status == 401) return std::unexpected(ChatHttpError::auth_required());
  if (reply->status < 200 || reply->status > 299) {
    std::string detail;
    if (!reply->body_error) {
      detail = std::string(
          base::utf8::truncate_chars(base::http::body_text(bytes, reply->content_type()), kServerDetailChars));
    }
    return std::unexpected(ChatHttpError::server(static_cast<std::uint16_t>(reply->status), std::move(detail)));
  }
  if (reply->body_error) return std::unexpected(ChatHttpError::parse("read body: " + *reply->body_error));
  return base::http::body_text(bytes, reply->content_type());
}

ChatHttpError reply_parse_error(std::string_view reader_message, std::string_view body) {
  return ChatHttpError::parse(std::string(reader_message) + "; body=" +
                              std::string(base::utf8::truncate_chars(body, kParseBodyChars)));
}

std::expected<void, ChatHttpError> accept_dropped_reply(const std::string& body) {
  if (body.empty()) return {};
  auto value = read_reply<nlohmann::json>(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return {};
}

}  // namespace app::threads
