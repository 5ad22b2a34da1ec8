/*
 * Sends one POST to the account host and turns replies into text for messages. account_post waits
 * for the exchange and answers a reply of any status as a value, with only a transport failure as
 * the error, so callers judge the status themselves. For a refusal they then build their message
 * with status_line and body_text.
 */
#include "app/session/internal/account_api.h"

#include "base/http_async.h"
#include "base/http_text.h"
#include "base/service_hosts.h"

namespace app::session::internal {

std::expected<base::http::Response, base::http::TransportError> account_post(
    std::string_view path, base::http::Headers headers, std::string body, const std::optional<std::string>& device_id,
    std::chrono::milliseconds time_limit) {
  // Without a usable id the header is left out, not sent blank.
  if (device_id && !device_id->empty()) headers.emplace_back("X-Cli-Device-Id", *device_id);
  base::http::Request request{.method = "POST",
                              .url = base::service_base(base::ServiceHost::Account) + std::string(path),
                              .headers = std::move(headers),
                              .body = std::move(body),
                              .time_limit = time_limit,
                              .connect_limit = std::nullopt};
  return base::http::await_exchange(request);
}

std::string status_line(int status) {
  const std::string_view phrase = base::http::reason_phrase(status);
  if (phrase.empty()) return std::to_string(status);
  return std::to_string(status) + " " + std::string(phrase);
}

std::string body_text(const base::http::Response& response) {
  // Part of a body is never quoted as if it were the whole.
  if (response.body_error) return {};
  return base::http::body_text(response.body, response.content_type());
}

}  // namespace app::session::internal
