// A card top-up: the credit service opens a checkout session for an amount in US dollars
// with the two addresses the browser returns to, and answers the address of its payment
// page. Nothing is kept; the return comes back through the credit-return deep link, and
// only the service's transaction status says whether anything was paid.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command_table.h"
#include "app/credit/payment_page.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct StripeCreateSessionRequest {
  double amount_usd = 0;  // as given, written in floating form (25 as 25.0)
  std::string success_url;
  std::string cancel_url;
};
constexpr auto json_record(base::json::For<StripeCreateSessionRequest>) {
  using base::json::field;
  using T = StripeCreateSessionRequest;
  return base::json::record<T>("StripeCreateSessionRequest", field<&T::amount_usd>("amount_usd"),
                               field<&T::success_url>("success_url"), field<&T::cancel_url>("cancel_url"));
}

std::expected<PaymentPage, identity::ChatHttpError> create_stripe_session(platform::App& app,
                                                                         const StripeCreateSessionRequest& request);

std::expected<PaymentPage, identity::ChatHttpError> credit_stripe_create_session(commands::Context context,
                                                                                double amount_usd,
                                                                                std::string success_url,
                                                                                std::string cancel_url);

}  // namespace app::credit
