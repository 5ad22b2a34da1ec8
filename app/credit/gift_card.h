// Redeeming a gift code for credits. The code goes to the service exactly as given and
// is a secret: it never reaches a diagnostic line or the log. A refusal (404 unknown, 410
// used, revoked or expired, 403 bound to another account) reaches the page as a server
// error with the service's status and the start of its body, from which the page picks
// its message.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct RedeemGiftCardRequest {
  std::string code;
};
constexpr auto json_record(base::json::For<RedeemGiftCardRequest>) {
  using base::json::field;
  return base::json::record<RedeemGiftCardRequest>("RedeemGiftCardRequest", field<&RedeemGiftCardRequest::code>("code"));
}

struct RedeemGiftCardResponse {
  std::string code;
  double amount = 0;
  std::string credited_to;  // "machine": on the balance now; anything else: kept for later
  std::optional<double> new_balance;
  std::optional<double> pending_credit;
};
constexpr auto json_record(base::json::For<RedeemGiftCardResponse>) {
  using base::json::field;
  using T = RedeemGiftCardResponse;
  return base::json::record<T>("RedeemGiftCardResponse", field<&T::code>("code").or_default(),
                               field<&T::amount>("amount").or_default(),
                               field<&T::credited_to>("credited_to").front("creditedTo").or_default(),
                               field<&T::new_balance>("new_balance").front("newBalance"),
                               field<&T::pending_credit>("pending_credit").front("pendingCredit"))
      .or_array_by_position();
}

std::expected<RedeemGiftCardResponse, identity::ChatHttpError> redeem_gift_card(platform::App& app,
                                                                               const std::string& code);

std::expected<RedeemGiftCardResponse, identity::ChatHttpError> credit_redeem_gift_card(commands::Context context,
                                                                                      std::string code);

}  // namespace app::credit
