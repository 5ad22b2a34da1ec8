#include "app/session/internal/account_api.h"

#include <array>
#include <utility>

#include "base/http_text.h"
#include "base/service_hosts.h"

namespace app::session::internal {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 22> kPhrases{{
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {413, "Payload Too Large"},
    {415, "Unsupported Media Type"},
    {418, "I'm a teapot"},
    {422, "Unprocessable Entity"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {507, "Insufficient Storage"},
}};

}  // namespace

std::expected<base::http::Response, base::http::TransportError> account_post(
    std::string_view path, base::http::Headers headers, std::string body, const std::optional<std::string>& device_id,
    std::chrono::milliseconds time_limit) {
  if (device_id && !device_id->empty()) headers.emplace_back("X-Cli-Device-Id", *device_id);
  base::http::Request request{.method = "POST",
                              .url = base::service_base(base::ServiceHost::Account) + std::string(path),
                              .headers = std::move(headers),
                              .body = std::move(body),
                              .time_limit = time_limit,
                              .connect_limit = std::nullopt};
  return base::http::exchange(request);
}

std::string status_line(int status) {
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + std::string(phrase);
  }
  return std::to_string(status);
}

std::string body_text(const base::http::Response& response) {
  if (response.body_error) return {};
  return base::http::body_text(response.body, response.content_type());
}

}  // namespace app::session::internal
