// Credit top-ups and rewards.
#include "app/commands/tables.h"
#include "app/credit/card_verification.h"
#include "app/credit/checkout.h"
#include "app/credit/gift_card.h"
#include "app/credit/migration_reward.h"
#include "app/credit/points.h"
#include "app/credit/woo_bonus.h"

namespace app::commands {

// Builds the top-up and reward rows, all asynchronous and wrapped in service_call. The dispatcher
// does not order these tasks or drop repeats, so a second claim or exchange sent before the first
// is answered runs as a task of its own.
std::vector<Entry> topups_commands() {
  // The names keep the credit_ prefix even where the function has none: credit_migration_claim
  // runs claim_migration_reward and credit_points_exchange runs exchange_points. Searching the
  // code for the page's name therefore finds this row, not the function.
  return {
      service_call(async_command<&credit::credit_kyc_setup_intent>("credit_kyc_setup_intent", Owner::topups)),
      service_call(async_command<&credit::credit_kyc_status>("credit_kyc_status", Owner::topups)),
      service_call(async_command<&credit::credit_kyc_verify>("credit_kyc_verify", Owner::topups, {"setupIntentId"})),
      service_call(async_command<&credit::claim_migration_reward>("credit_migration_claim", Owner::topups)),
      service_call(async_command<&credit::get_migration_status>("credit_migration_status", Owner::topups)),
      service_call(async_command<&credit::get_points_balance>("credit_points_balance", Owner::topups)),
      service_call(async_command<&credit::exchange_points>("credit_points_exchange", Owner::topups, {"points"})),
      service_call(async_command<&credit::credit_redeem_gift_card>("credit_redeem_gift_card", Owner::topups, {"code"})),
      service_call(async_command<&credit::credit_stripe_create_session>("credit_stripe_create_session", Owner::topups,
                                                                        {"amountUsd", "successUrl", "cancelUrl"})),
      in_url({"userId"},
             service_call(async_command<&credit::get_woo_bonus>("credit_woo_bonus", Owner::topups, {"userId"}))),
  };
}

}  // namespace app::commands
