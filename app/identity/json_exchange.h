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

struct JsonRequest {
  std::string method;
  std::string url;
  base::http::Headers headers;  // sent in order; Content-Type is added only with a body
  std::optional<nlohmann::json> body;
  std::chrono::milliseconds time_limit{15'000};  // from sending until the body has been read
};

// "Authorization: Bearer <token>" and "Accept: application/json", in that order.
base::http::Headers bearer_json_headers(std::string_view token);

// Transport failure → network; 401 → auth_required (body left unread); 2xx → the body
// as one JSON value, else parse; any other status → server with the first 512
// characters of the body (empty when it cannot be read).
std::expected<nlohmann::json, ChatHttpError> json_exchange(const JsonRequest& request);

}  // namespace app::identity
