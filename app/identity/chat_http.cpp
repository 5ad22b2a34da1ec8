#include "app/identity/chat_http.h"

#include "app/identity/json_exchange.h"
#include "base/service_hosts.h"

namespace app::identity {

ChatHttp::ChatHttp(std::string token, std::chrono::milliseconds time_limit)
    : base_(base::service_base(base::ServiceHost::Ai)), token_(std::move(token)), time_limit_(time_limit) {}

std::expected<nlohmann::json, ChatHttpError> ChatHttp::request(std::string_view method, std::string_view path,
                                                               std::optional<nlohmann::json> body) const {
  // Without the leading slash the path would run into the host ("@elsewhere/…") and
  // carry the bearer token to another origin.
  if (!path.starts_with('/')) return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  return json_exchange(JsonRequest{.method = std::string(method),
                                   .url = base_ + std::string(path),
                                   .headers = bearer_json_headers(token_),
                                   .body = std::move(body),
                                   .time_limit = time_limit_,
                                   .bad_utf8 = BadUtf8::replace});
}

}  // namespace app::identity
