/*
 * Sends one request to the AI host under the caller's token and hands the body back as text, which
 * read_reply then parses. A path without a leading slash is turned down as a network error before
 * anything is sent.
 */
#include "app/threads/ai_exchange.h"

#include "app/identity/json_exchange.h"
#include "base/service_hosts.h"

namespace app::threads {

using identity::ChatHttpError;

std::expected<std::string, ChatHttpError> ai_exchange(std::string_view access_token, const AiRequest& request,
                                                      std::chrono::milliseconds time_limit) {
  // Without the leading slash the path would run into the host and carry the token
  // to another origin.
  if (!request.path.starts_with('/')) {
    return std::unexpected(ChatHttpError::network("refused: request path must begin with /"));
  }
  return identity::text_exchange(identity::TextRequest{.method = std::string(request.method),
                                                       .url = base::service_base(base::ServiceHost::Ai) + request.path,
                                                       .headers = identity::bearer_json_headers(access_token),
                                                       .body = request.body,
                                                       .time_limit = time_limit,
                                                       .bad_utf8 = identity::BadUtf8::replace});
}

std::expected<void, ChatHttpError> accept_dropped_reply(const std::string& body) {
  // Empty text is no JSON value, so without this test a 204 would come back as a parse error.
  if (body.empty()) return {};
  // Parsed only to prove that the body is JSON; the value is discarded.
  auto value = read_reply<nlohmann::json>(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return {};
}

}  // namespace app::threads
