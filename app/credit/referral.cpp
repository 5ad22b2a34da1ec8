#include "app/credit/referral.h"

#include <algorithm>

#include "app/commands/answer.h"
#include "app/commands/arguments.h"
#include "app/credit/credit_call.h"

namespace app::credit {

namespace {
constexpr std::size_t kMostCodeCharacters = 8;
}  // namespace

bool is_referral_code(std::string_view code) {
  return !code.empty() && code.size() <= kMostCodeCharacters &&
         std::ranges::all_of(code, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::expected<ReferralStatus, identity::ChatHttpError> referral_status(commands::Context context) {
  return billing_call<ReferralStatus>(context.app, {.method = "GET", .path = "/api/referral/status", .body = {}});
}

platform::Answer referral_bind(commands::Context context, std::string code) {
  if (!is_referral_code(code)) {
    return std::unexpected(platform::Json(
        commands::invalid_args(context.command, "code", "a referral code is 1 to 8 upper-case letters or digits")));
  }
  return commands::to_answer(billing_call<ReferralBindResponse>(
      context.app,
      {.method = "POST", .path = "/api/referral/bind", .body = base::json::write_text(ReferralBindRequest{code})}));
}

std::expected<ReferralInviteesResponse, identity::ChatHttpError> referral_invitees(commands::Context context) {
  return billing_call<ReferralInviteesResponse>(context.app,
                                                {.method = "GET", .path = "/api/referral/invitees", .body = {}});
}

}  // namespace app::credit
