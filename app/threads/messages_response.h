// The AI API host's message-list reply. Only `messages` is used; its elements stay raw
// JSON, since each is mapped on its own and none may fail the list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace app::threads {

struct MessagesResponse {
  std::vector<nlohmann::json> messages;
  bool has_more = false;
  std::optional<std::string> oldest_id;
  std::optional<std::string> newest_id;
};
constexpr auto json_record(base::json::For<MessagesResponse>) {
  using base::json::field;
  using T = MessagesResponse;
  return base::json::record<T>("MessagesResponse", field<&T::messages>("messages"),
                               field<&T::has_more>("has_more").or_default(), field<&T::oldest_id>("oldest_id"),
                               field<&T::newest_id>("newest_id"));
}

}  // namespace app::threads
