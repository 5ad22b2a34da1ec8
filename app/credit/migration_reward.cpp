/*
 * Asks for the state of the migration reward and claims it, each with one authenticated request to
 * the credit service through billing_call.
 */
#include "app/credit/migration_reward.h"

#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<MigrationRewardStatus, identity::ChatHttpError> get_migration_status(commands::Context context) {
  return billing_call<MigrationRewardStatus>(context.app,
                                             {.method = "GET", .path = "/api/migration/reward/status", .body = {}});
}

std::expected<MigrationRewardClaim, identity::ChatHttpError> claim_migration_reward(commands::Context context) {
  // The claim sends the two-character JSON text "{}", an empty object, whereas the bare {} in the
  // status call means no body at all.
  return billing_call<MigrationRewardClaim>(context.app,
                                            {.method = "POST", .path = "/api/migration/reward/claim", .body = "{}"});
}

}  // namespace app::credit
