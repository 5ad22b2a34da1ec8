#include "devservice/request_parts.h"

#include <algorithm>
#include <cctype>

namespace devservice {

Reply json_reply(int status, const nlohmann::json& body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()};
}

std::optional<std::string_view> header(const RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }))
      return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer(const RecordedRequest& request) {
  const auto value = header(request, "Authorization");
  if (!value || !value->starts_with("Bearer ") || value->size() == 7) return std::nullopt;
  return value->substr(7);
}

}  // namespace devservice
