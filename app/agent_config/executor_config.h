// The executor: the settings under which the cloud agent may delegate sub-tasks to other
// agents, configured in the user's container. The record is passed on, never interpreted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::agent_config {

// What the container answers to both the read and the change. Limits are carried as received: no
// range is checked here, and a zero gets no special meaning.
struct ExecutorConfig {
  bool enabled = false;
  std::vector<std::string> models;
  std::vector<std::string> default_models_premium;
  std::vector<std::string> default_models_standard;
  std::int64_t max_turns = 0;
  double max_cost_usd = 0.0;
  std::int64_t per_turn_max_delegations = 0;
};
constexpr auto json_record(base::json::For<ExecutorConfig>) {
  using base::json::field;
  using T = ExecutorConfig;
  // Each key has or_default(), so a reply that lacks some still reads: without models the list is
  // empty, without maxCostUsd the cost is 0.0. The strings are the service's camelCase keys and
  // must stay as they are when a member is renamed.
  return base::json::record<T>("ExecutorConfig", field<&T::enabled>("enabled").or_default(),
                               field<&T::models>("models").or_default(),
                               field<&T::default_models_premium>("defaultModelsPremium").or_default(),
                               field<&T::default_models_standard>("defaultModelsStandard").or_default(),
                               field<&T::max_turns>("maxTurns").or_default(),
                               field<&T::max_cost_usd>("maxCostUsd").or_default(),
                               field<&T::per_turn_max_delegations>("perTurnMaxDelegations").or_default());
}

// The change sent to the container. It holds only what a caller may set, so the turn, cost and
// delegation limits cannot be overwritten by a switch of enabled.
struct ExecutorConfigUpdate {
  bool enabled = false;
  // Optional so that no list and an empty list stay different: the first leaves the key out, the
  // second sends an empty array.
  std::optional<std::vector<std::string>> models;
};
constexpr auto json_record(base::json::For<ExecutorConfigUpdate>) {
  using base::json::field;
  using T = ExecutorConfigUpdate;
  return base::json::record<T>("ExecutorConfigUpdate", field<&T::enabled>("enabled"),
                               field<&T::models>("models").omit_if_none());
}

std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_get_config(commands::Context context);
std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_set_config(commands::Context context,
                                                                                bool enabled);

}  // namespace app::agent_config
