/*
 * Creates a Stripe payment page through the credit service. The command packs its arguments into a
 * request record, and create_stripe_session posts it and returns a decoded page only by way of
 * checked_payment_page.
 */
#include "app/credit/checkout.h"

#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<PaymentPage, identity::ChatHttpError> create_stripe_session(platform::App& app,
                                                                         const StripeCreateSessionRequest& request) {
  auto page = billing_call<PaymentPage>(
      app, {.method = "POST", .path = "/api/stripe/create-session", .body = base::json::write_text(request)});
  // A failed call is returned as it is, since there is no page to check.
  if (!page) return page;
  return checked_payment_page(std::move(*page));
}

std::expected<PaymentPage, identity::ChatHttpError> credit_stripe_create_session(commands::Context context,
                                                                                double amount_usd,
                                                                                std::string success_url,
                                                                                std::string cancel_url) {
  // The braces fill the request by position, and both URLs are strings, so swapping them would
  // still compile.
  return create_stripe_session(context.app, {amount_usd, std::move(success_url), std::move(cancel_url)});
}

}  // namespace app::credit
