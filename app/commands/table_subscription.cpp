// Subscription and referral.
#include "app/commands/tables.h"
#include "app/credit/plan_change.h"
#include "app/credit/referral.h"
#include "app/credit/subscription.h"

namespace app::commands {

// Builds the subscription and referral rows of the command table. Each is asynchronous and wrapped
// in service_call, so its answer comes from a task and two commands sent in a row may finish in
// either order. A page that needs the new state after a change should wait for the first answer
// before asking for subscription_get.
std::vector<Entry> subscription_commands() {
  // Three names differ from their functions: subscription_cancel, subscription_get and
  // subscription_reactivate run cancel, get_subscription and reactivate. The page knows only the
  // string, so a function can be renamed freely but a changed string breaks its callers.
  return {
      service_call(async_command<&credit::referral_bind>("referral_bind", Owner::subscription, {"code"})),
      service_call(async_command<&credit::referral_invitees>("referral_invitees", Owner::subscription)),
      service_call(async_command<&credit::referral_status>("referral_status", Owner::subscription)),
      service_call(async_command<&credit::subscription_billing_portal>("subscription_billing_portal",
                                                                       Owner::subscription,
                                                                       {"returnUrl"})),
      service_call(async_command<&credit::cancel>("subscription_cancel",
                                                               Owner::subscription, {"planType"})),
      service_call(async_command<&credit::subscription_change_plan>("subscription_change_plan", Owner::subscription,
                                                                    {"newPlan", "planType"})),
      service_call(async_command<&credit::get_subscription>("subscription_get", Owner::subscription, {"refresh"})),
      service_call(async_command<&credit::reactivate>("subscription_reactivate",
                                                                   Owner::subscription, {"planType"})),
      service_call(async_command<&credit::subscription_subscribe>("subscription_subscribe", Owner::subscription,
                                                                  {"plan", "successUrl", "cancelUrl"})),
  };
}

}  // namespace app::commands
