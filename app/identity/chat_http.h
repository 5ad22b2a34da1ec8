// The application's JSON client for the AI API host. Callers make one per service
// call from the session's access token and drop it afterwards.
#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/chat_http_error.h"

namespace app::identity {

class ChatHttp {
 public:
  static constexpr std::chrono::milliseconds kTimeLimit{15'000};

  // The base URL is the AI API host's (the local stand-in's when KESTRELON_DEV_SERVICE is set).
  explicit ChatHttp(std::string token, std::chrono::milliseconds time_limit = kTimeLimit);

  // `path` begins with "/" and may carry a query the caller encoded; it is appended to the
  // base URL verbatim. The body, when given, is sent as JSON.
  std::expected<nlohmann::json, ChatHttpError> request(std::string_view method, std::string_view path,
                                                       std::optional<nlohmann::json> body = std::nullopt) const;

 private:
  std::string base_;
  std::string token_;  // a secret: never in an error text or a log
  std::chrono::milliseconds time_limit_;
};

}  // namespace app::identity
