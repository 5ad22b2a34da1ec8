// The subscription service ("/subscription") and the credit service's referral routes,
// as a small working service: per user (the bearer access token's user; 401 without a
// live token), in memory.
//
// Plans: "essential" < "plus" < "pro" (credit lines), "plus_machine" < "pro_machine"
// (machine lines); any other plan is refused with 400.
//   GET  /subscription/api/subscription[?refresh=true]   both lines and the credit line's summary
//   POST /subscription/api/subscribe {plan[, successUrl, cancelUrl]}
//        → {"checkout_url": "<origin>/subscription/checkout/<id>"}; POSTing that page
//        starts the line and sends the browser to successUrl (303), when given
//   POST /subscription/api/billing-portal {[returnUrl]} → {"url": "<origin>/subscription/portal"}
//   POST /subscription/api/change-plan {newPlan[, planType]}: a line of that kind must
//        exist (404). Up to "pro" or "pro_machine": "upgrade_requires_3ds" with a hosted
//        invoice page whose POST confirms the charge and moves the line; another
//        upgrade: "upgrade" at once; a downgrade: "downgrade_scheduled" with the
//        pending plan; the current plan while a downgrade waits: "revert_downgrade"
//   POST /subscription/api/cancel, /subscription/api/reactivate {[planType]}: the line
//        ends at the period's end, or renews again (404 without a line)
// Referrals on the credit service ("/credit"); every user's code is "R" and the first
// seven upper-case hex digits of the SHA-256 of the user id:
//   GET  /credit/api/referral/status      {user_id, my_referral_code, invited_by, ...}
//   POST /credit/api/referral/bind {referral_code}: 400 for the user's own code, 409
//        once bound, 404 for a code of no user seen so far
//   GET  /credit/api/referral/invitees    the users bound to this user's code, 2.5 credits each
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_subscription_routes(Server& server);

}  // namespace devservice
