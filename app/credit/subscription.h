// The subscription service: the user's subscription, a plan's checkout page and the
// billing portal. Request bodies use camelCase keys and leave an absent value out.
// The two page addresses are passed on only when they are https (payment_page.h).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/credit/payment_page.h"
#include "app/credit/subscription_records.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct SubscribeRequest {
  std::string plan;
  std::optional<std::string> success_url;
  std::optional<std::string> cancel_url;
};
constexpr auto json_record(base::json::For<SubscribeRequest>) {
  using base::json::field;
  using T = SubscribeRequest;
  return base::json::record<T>("SubscribeRequest", field<&T::plan>("plan"),
                               field<&T::success_url>("successUrl").omit_if_none(),
                               field<&T::cancel_url>("cancelUrl").omit_if_none());
}

struct BillingPortalRequest {
  std::optional<std::string> return_url;
};
constexpr auto json_record(base::json::For<BillingPortalRequest>) {
  using base::json::field;
  return base::json::record<BillingPortalRequest>(
      "BillingPortalRequest", field<&BillingPortalRequest::return_url>("returnUrl").omit_if_none());
}

struct SubscribeResponse {
  std::string checkout_url;
};
constexpr auto json_record(base::json::For<SubscribeResponse>) {
  using base::json::field;
  return base::json::record<SubscribeResponse>(
      "SubscribeResponse", field<&SubscribeResponse::checkout_url>("checkout_url").front("checkoutUrl").or_default())
      .or_array_by_position();
}

std::expected<SubscriptionResponse, identity::ChatHttpError> get_subscription(commands::Context context,
                                                                             std::optional<bool> refresh);
std::expected<SubscribeResponse, identity::ChatHttpError> subscription_subscribe(commands::Context context,
                                                                                std::string plan,
                                                                                std::optional<std::string> success_url,
                                                                                std::optional<std::string> cancel_url);
// The answer is the one-field {url} record of the card checkout.
std::expected<PaymentPage, identity::ChatHttpError> subscription_billing_portal(commands::Context context,
                                                                               std::optional<std::string> return_url);

}  // namespace app::credit
