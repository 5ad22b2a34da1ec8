// JSON as one line of text. Invalid UTF-8 in a string becomes U+FFFD instead of throwing,
// so a stray byte from a peer never takes a request down.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace base::json {

inline std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace base::json
