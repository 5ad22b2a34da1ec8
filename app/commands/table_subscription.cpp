// Subscription and referral.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> subscription_commands() {
  return {
      not_built("referral_bind", Kind::async, Owner::subscription, {{"code", "text"}}),
      not_built("referral_invitees", Kind::async, Owner::subscription),
      not_built("referral_status", Kind::async, Owner::subscription),
      not_built("subscription_billing_portal", Kind::async, Owner::subscription, {{"returnUrl", "optional text"}}),
      not_built("subscription_cancel", Kind::async, Owner::subscription, {{"planType", "optional text"}}),
      not_built("subscription_change_plan", Kind::async, Owner::subscription, {{"newPlan", "text"}, {"planType", "optional text"}}),
      not_built("subscription_get", Kind::async, Owner::subscription, {{"refresh", "optional flag"}}),
      not_built("subscription_reactivate", Kind::async, Owner::subscription, {{"planType", "optional text"}}),
      not_built("subscription_subscribe", Kind::async, Owner::subscription, {{"plan", "text"}, {"successUrl", "optional text"}, {"cancelUrl", "optional text"}}),
  };
}

}  // namespace app::commands
