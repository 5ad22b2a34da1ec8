/*
 * Looks up a request header by name without regard to letter case; the first match wins, and no
 * match gives nullopt.
 */
#include "devservice/container_routes.h"

#include <algorithm>
#include <cctype>

namespace devservice {

std::optional<std::string> request_header(const RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace devservice
