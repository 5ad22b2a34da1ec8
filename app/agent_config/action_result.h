// The outcome of an agent's action request (an environment-input card saved, found
// already set, or cancelled), recorded on the AI API host. A thin relay: no value is
// checked, nothing is kept, and the service's reply is answered as it came.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::agent_config {

struct ActionResultRequest {
  std::string action_id;
  std::string thread_id;
  std::string status;
  std::optional<std::string> error;  // left out, never null, when there is none
};
constexpr auto json_record(base::json::For<ActionResultRequest>) {
  using base::json::field;
  using T = ActionResultRequest;
  return base::json::record<T>("ActionResultRequest", field<&T::action_id>("action_id"),
                               field<&T::thread_id>("thread_id"), field<&T::status>("status"),
                               field<&T::error>("error").omit_if_none());
}

// PUT /api/cloud/containers/wallet/action-result. The page drops the reply, so an empty
// 2xx body answers null.
std::expected<nlohmann::json, identity::ChatHttpError> record_action_result(platform::App& app,
                                                                            const ActionResultRequest& result);

std::expected<nlohmann::json, identity::ChatHttpError> chat_action_result(commands::Context context,
                                                                          std::string action_id,
                                                                          std::string thread_id, std::string status,
                                                                          std::optional<std::string> error);

}  // namespace app::agent_config
