/*
 * Redeems a gift code with one authenticated POST through billing_call; the page command only
 * takes the app from its context and passes the code on.
 */
#include "app/credit/gift_card.h"

#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<RedeemGiftCardResponse, identity::ChatHttpError> redeem_gift_card(platform::App& app,
                                                                               const std::string& code) {
  // The code is listed as a secret because an error body may echo it. The list holds a view of the
  // caller's string, which must live until the call returns.
  return billing_call<RedeemGiftCardResponse>(app, {.method = "POST",
                                                    .path = "/api/gift-cards/redeem",
                                                    .body = base::json::write_text(RedeemGiftCardRequest{code}),
                                                    .secrets = {code}});
}

std::expected<RedeemGiftCardResponse, identity::ChatHttpError> credit_redeem_gift_card(commands::Context context,
                                                                                      std::string code) {
  return redeem_gift_card(context.app, code);
}

}  // namespace app::credit
