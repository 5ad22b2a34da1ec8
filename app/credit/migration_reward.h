// The one-time reward for a migrated agent: its state, and the claim. The service decides
// everything; the application relays both replies unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

// Whether the reward can be claimed, as the service sees it. The flags default to false, so a
// reply lacking them reads as not eligible.
struct MigrationRewardStatus {
  bool eligible = false;
  bool completed_migration = false;
  bool already_claimed = false;
  std::string user_id;
  std::optional<std::string> machine_ipv6;
  std::optional<std::string> relay_code;
};
// The reply may also be an array, read in the order of this table: [true,false,true,...] means
// eligible, migration not completed, already claimed. Reordering the fields would swap such flags
// without an error, as they share one type.
constexpr auto json_record(base::json::For<MigrationRewardStatus>) {
  using base::json::field;
  using T = MigrationRewardStatus;
  return base::json::record<T>("MigrationRewardStatus", field<&T::eligible>("eligible").or_default(),
                               field<&T::completed_migration>("completed_migration").front("completedMigration").or_default(),
                               field<&T::already_claimed>("already_claimed").front("alreadyClaimed").or_default(),
                               field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6"),
                               field<&T::relay_code>("relay_code").front("relayCode")).or_array_by_position();
}

// The outcome of a claim. A decoded reply means just that the request went through; ok and
// already_claimed tell what became of the reward.
struct MigrationRewardClaim {
  bool ok = false;
  std::string user_id;
  double amount = 0;
  std::string credited_to;
  bool already_claimed = false;
  std::optional<std::string> machine_ipv6;
  std::optional<std::string> relay_code;
  // Both amounts are optional, so a balance of zero differs from one the service did not give.
  std::optional<double> new_balance;
  std::optional<double> pending_credit;
  std::string message;
};
// Order matters here as well: in an array reply new_balance is the eighth value and pending_credit
// the ninth, both numbers, so exchanging them would go unnoticed.
constexpr auto json_record(base::json::For<MigrationRewardClaim>) {
  using base::json::field;
  using T = MigrationRewardClaim;
  return base::json::record<T>("MigrationRewardClaim", field<&T::ok>("ok").or_default(),
                               field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::amount>("amount").or_default(),
                               field<&T::credited_to>("credited_to").front("creditedTo").or_default(),
                               field<&T::already_claimed>("already_claimed").front("alreadyClaimed").or_default(),
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6"),
                               field<&T::relay_code>("relay_code").front("relayCode"),
                               field<&T::new_balance>("new_balance").front("newBalance"),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"),
                               field<&T::message>("message").or_default()).or_array_by_position();
}

// Neither command takes an argument besides the context: the access token of the stored session is
// all that identifies the user. Claiming does not ask for the status first.
std::expected<MigrationRewardStatus, identity::ChatHttpError> get_migration_status(commands::Context context);
std::expected<MigrationRewardClaim, identity::ChatHttpError> claim_migration_reward(commands::Context context);

}  // namespace app::credit
