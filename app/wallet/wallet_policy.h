// The transaction-approval policy of one chain type: while it is enabled the agent's
// transactions there wait for the user's approval. Switching it on or off carries the
// action token of a two-factor verification; the service decides whether it suffices.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

struct WalletPolicyStatus {
  bool enabled = false;
  std::optional<std::string> policy_id;
  std::optional<std::string> name;
  nlohmann::json rules;  // never looked into; null is a value
  std::optional<std::string> machine_id;
  std::string chain_type;
};
constexpr auto json_record(base::json::For<WalletPolicyStatus>) {
  using base::json::field;
  using T = WalletPolicyStatus;
  return base::json::record<T>("WalletPolicyStatus", field<&T::enabled>("enabled"),
                               field<&T::policy_id>("policy_id").front("policyId"), field<&T::name>("name"),
                               field<&T::rules>("rules"), field<&T::machine_id>("machine_id").front("machineId"),
                               field<&T::chain_type>("chain_type").front("chainType"));
}

struct PolicyUpdateResponse {
  std::string status;
  std::string policy_id;
  nlohmann::json rules;
};
constexpr auto json_record(base::json::For<PolicyUpdateResponse>) {
  using base::json::field;
  using T = PolicyUpdateResponse;
  return base::json::record<T>("PolicyUpdateResponse", field<&T::status>("status"),
                               field<&T::policy_id>("policy_id").front("policyId"), field<&T::rules>("rules"));
}

// None when the chain type has no policy (the service answers 404).
std::expected<std::optional<WalletPolicyStatus>, identity::ChatHttpError> wallet_get_policy(commands::Context context,
                                                                                           std::string chain_type);
// Puts a policy with an empty list of rules.
std::expected<PolicyUpdateResponse, identity::ChatHttpError> wallet_set_policy(commands::Context context,
                                                                              std::string chain_type,
                                                                              std::string action_token);
std::expected<void, identity::ChatHttpError> wallet_delete_policy(commands::Context context, std::string chain_type,
                                                                  std::string action_token);

}  // namespace app::wallet
