#include "app/credit/referral.h"

#include "app/commands/answer.h"
#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<ReferralStatus, identity::ChatHttpError> referral_status(commands::Context context) {
  return billing_call<ReferralStatus>(context.app, {.method = "GET", .path = "/api/referral/status", .body = {}});
}

// The code goes to the service as the page sent it: whether it names an inviter is the
// service's answer, which the page shows.
platform::Answer referral_bind(commands::Context context, std::string code) {
  return commands::to_answer(billing_call<ReferralBindResponse>(
      context.app,
      {.method = "POST", .path = "/api/referral/bind", .body = base::json::write_text(ReferralBindRequest{code})}));
}

std::expected<ReferralInviteesResponse, identity::ChatHttpError> referral_invitees(commands::Context context) {
  return billing_call<ReferralInviteesResponse>(context.app,
                                                {.method = "GET", .path = "/api/referral/invitees", .body = {}});
}

}  // namespace app::credit
