// The account API's token endpoints as the refresh and the bootstrap call them: one
// request, its own connection, the account host's time limit.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"

namespace app::session::internal {

// POST <account base><path>; "X-Cli-Device-Id" is added when `device_id` is not empty.
// On a fiber of the service exchange the fiber waits, not its thread.
std::expected<base::http::Response, base::http::TransportError> account_post(
    std::string_view path, base::http::Headers headers, std::string body, const std::optional<std::string>& device_id,
    std::chrono::milliseconds time_limit);

// "503 Service Unavailable"; the number alone for a status without a known phrase.
std::string status_line(int status);

// A refusal's body as text for its message (by its content type; undecodable bytes
// replaced), empty when it did not arrive whole. A 2xx body is read as it came, after
// base::http::check_utf8_body.
std::string body_text(const base::http::Response& response);

}  // namespace app::session::internal
