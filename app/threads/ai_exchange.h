// One request of the threads client to the AI API host with an attempt's access token,
// and the readers of its reply. The status rules are those of every JSON client of the
// service (transport failure → network, 401 → auth_required, other non-2xx → server with
// the start of the body); the 2xx body comes back as text so that each reply is read by
// its own strict record table, with positions in the reader's messages.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/chat_http_error.h"
#include "app/identity/json_exchange.h"
#include "base/json_record.h"

namespace app::threads {

struct AiRequest {
  std::string_view method;
  std::string path;                 // begins with "/", ids and query values already encoded
  std::optional<std::string> body;  // compact JSON, sent as application/json
};

inline constexpr std::chrono::milliseconds kAiTimeLimit{15'000};

// The 2xx body as UTF-8 text, each malformed sequence replaced by U+FFFD (the reply's
// charset is not consulted).
std::expected<std::string, identity::ChatHttpError> ai_exchange(std::string_view access_token,
                                                                const AiRequest& request,
                                                                std::chrono::milliseconds time_limit = kAiTimeLimit);

// The whole body read as T (any JSON value for nlohmann::json).
template <class T>
std::expected<T, identity::ChatHttpError> read_reply(const std::string& body) {
  auto value = base::json::read_text<T>(body);
  if (!value) return std::unexpected(identity::body_parse_error(value.error().message(), body));
  return std::move(*value);
}

// For requests whose reply is dropped: an empty body (204 and the like) is success too,
// anything else must be JSON.
std::expected<void, identity::ChatHttpError> accept_dropped_reply(const std::string& body);

}  // namespace app::threads
