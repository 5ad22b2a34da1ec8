/*
 * Reads the subscription and obtains the addresses of the checkout and billing portal pages. The
 * three calls go to the subscription side of billing. The two that yield an address pass it
 * through checked_payment_page before returning, so a billing error and a refused address reach
 * the caller as the same error type.
 */
#include "app/credit/subscription.h"

#include "app/credit/credit_call.h"

namespace app::credit {

using identity::ChatHttpError;

std::expected<SubscriptionResponse, ChatHttpError> get_subscription(commands::Context context,
                                                                   std::optional<bool> refresh) {
  // An absent refresh counts as false; only an explicit true adds the query.
  const std::string path = refresh.value_or(false) ? "/api/subscription?refresh=true" : "/api/subscription";
  return billing_call<SubscriptionResponse>(context.app, {.method = "GET", .path = path, .body = std::nullopt},
                                            Billing::subscription);
}

std::expected<SubscribeResponse, ChatHttpError> subscription_subscribe(commands::Context context, std::string plan,
                                                                      std::optional<std::string> success_url,
                                                                      std::optional<std::string> cancel_url) {
  const SubscribeRequest body{std::move(plan), std::move(success_url), std::move(cancel_url)};
  auto reply = billing_call<SubscribeResponse>(
      context.app, {.method = "POST", .path = "/api/subscribe", .body = base::json::write_text(body)},
      Billing::subscription);
  if (!reply) return reply;
  // The address is moved out of reply for the check, so reply must not be returned afterwards. The
  // answer is built anew from the accepted page.
  auto page = checked_payment_page({std::move(reply->checkout_url)});
  if (!page) return std::unexpected(std::move(page.error()));
  return SubscribeResponse{std::move(page->url)};
}

std::expected<PaymentPage, ChatHttpError> subscription_billing_portal(commands::Context context,
                                                                     std::optional<std::string> return_url) {
  auto page = billing_call<PaymentPage>(
      context.app,
      {.method = "POST", .path = "/api/billing-portal", .body = base::json::write_text(BillingPortalRequest{std::move(return_url)})},
      Billing::subscription);
  if (!page) return page;
  // PaymentPage is both the reply and the answer, so the check's result is returned directly.
  return checked_payment_page(std::move(*page));
}

}  // namespace app::credit
