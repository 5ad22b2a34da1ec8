// Credit top-ups and rewards.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> topups_commands() {
  return {
      not_built("credit_kyc_setup_intent", Kind::async, Owner::topups),
      not_built("credit_kyc_status", Kind::async, Owner::topups),
      not_built("credit_kyc_verify", Kind::async, Owner::topups, {{"setupIntentId", "text"}}),
      not_built("credit_migration_claim", Kind::async, Owner::topups),
      not_built("credit_migration_status", Kind::async, Owner::topups),
      not_built("credit_points_balance", Kind::async, Owner::topups),
      not_built("credit_points_exchange", Kind::async, Owner::topups, {{"points", "number"}}),
      not_built("credit_redeem_gift_card", Kind::async, Owner::topups, {{"code", "text"}}),
      not_built("credit_stripe_create_session", Kind::async, Owner::topups, {{"amountUsd", "number"}, {"successUrl", "text"}, {"cancelUrl", "text"}}),
      not_built("credit_woo_bonus", Kind::async, Owner::topups, {{"userId", "text"}}),
  };
}

}  // namespace app::commands
