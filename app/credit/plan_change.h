// Changing, cancelling and reactivating one subscription line. The line's kind is given
// as "credit" or "machine"; any other text is refused as an argument before anything is
// sent (only an absent or null kind means none), so a mistyped kind cannot act on the
// other line. An upgrade that waits for card authentication names the hosted invoice
// page to open, which is passed on only when it is https.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_table.h"
#include "app/credit/subscription_records.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

// The service has spelt the card-authentication upgrade two ways; both are read, and
// the page is always given "upgrade_requires_3ds", the text it looks for.
enum class ChangePlanAction { upgrade, upgrade_requires_3ds, downgrade_scheduled, revert_downgrade, upgrade_requires3ds };
constexpr auto json_enum(base::json::For<ChangePlanAction>) {
  using A = ChangePlanAction;
  return base::json::enumeration<A>("ChangePlanAction", {{A::upgrade, "upgrade"},
                                                         {A::upgrade_requires_3ds, "upgrade_requires_3ds"},
                                                         {A::downgrade_scheduled, "downgrade_scheduled"},
                                                         {A::revert_downgrade, "revert_downgrade"},
                                                         {A::upgrade_requires3ds, "upgrade_requires3ds"}});
}

struct ChangePlanRequest {
  std::string new_plan;
  std::optional<PlanType> plan_type;
};
constexpr auto json_record(base::json::For<ChangePlanRequest>) {
  using base::json::field;
  using T = ChangePlanRequest;
  return base::json::record<T>("ChangePlanRequest", field<&T::new_plan>("newPlan"),
                               field<&T::plan_type>("planType").omit_if_none());
}

struct ChangePlanResponse {
  bool ok = false;
  std::string subscription_id;
  std::string new_plan;
  std::string status;
  std::string billing_behavior;
  ChangePlanAction action = ChangePlanAction::upgrade;
  std::optional<std::string> pending_plan;
  bool daily_balance_refreshed = false;
  std::optional<std::string> plan_effective;
  std::optional<std::string> from_pending_plan;
  std::optional<std::string> to_plan;
  std::optional<std::string> frontend_action;
  std::optional<std::string> invoice_id;
  std::optional<std::string> payment_intent_id;
  std::optional<std::string> payment_intent_status;
  std::optional<std::string> hosted_invoice_url;
};
constexpr auto json_record(base::json::For<ChangePlanResponse>) {
  using base::json::field;
  using T = ChangePlanResponse;
  return base::json::record<T>(
      "ChangePlanResponse", field<&T::ok>("ok").or_default(),
      field<&T::subscription_id>("subscription_id").front("subscriptionId").or_default(),
      field<&T::new_plan>("new_plan").front("newPlan").or_default(), field<&T::status>("status").or_default(),
      field<&T::billing_behavior>("billing_behavior").front("billingBehavior").or_default(),
      field<&T::action>("action").or_default(), field<&T::pending_plan>("pending_plan").front("pendingPlan"),
      field<&T::daily_balance_refreshed>("daily_balance_refreshed").front("dailyBalanceRefreshed").or_default(),
      field<&T::plan_effective>("plan_effective").front("planEffective"),
      field<&T::from_pending_plan>("from_pending_plan").front("fromPendingPlan"),
      field<&T::to_plan>("to_plan").front("toPlan"), field<&T::frontend_action>("frontend_action").front("frontendAction"),
      field<&T::invoice_id>("invoice_id").front("invoiceId"),
      field<&T::payment_intent_id>("payment_intent_id").front("paymentIntentId"),
      field<&T::payment_intent_status>("payment_intent_status").front("paymentIntentStatus"),
      field<&T::hosted_invoice_url>("hosted_invoice_url").front("hostedInvoiceUrl")).or_array_by_position();
}

// The body of a cancellation and of a reactivation: the kind of line, when given.
struct PlanTypeRequest {
  std::optional<PlanType> plan_type;
};
constexpr auto json_record(base::json::For<PlanTypeRequest>) {
  using base::json::field;
  return base::json::record<PlanTypeRequest>("PlanTypeRequest",
                                             field<&PlanTypeRequest::plan_type>("planType").omit_if_none());
}

// The reply of a cancellation and of a reactivation.
struct CancelResponse {
  bool ok = false;
  PlanType plan_type = PlanType::credit;
  std::optional<std::string> subscription_id;
  std::optional<bool> cancel_at_period_end;
};
constexpr auto json_record(base::json::For<CancelResponse>) {
  using base::json::field;
  using T = CancelResponse;
  return base::json::record<T>("CancelResponse", field<&T::ok>("ok").or_default(),
                               field<&T::plan_type>("plan_type").front("planType").or_default(),
                               field<&T::subscription_id>("subscription_id").front("subscriptionId"),
                               field<&T::cancel_at_period_end>("cancel_at_period_end").front("cancelAtPeriodEnd"))
      .or_array_by_position();
}

// "credit" or "machine"; none for none; any other text is the argument error's text.
std::expected<std::optional<PlanType>, std::string> read_plan_type(std::string_view command,
                                                                  const std::optional<std::string>& text);

std::expected<ChangePlanResponse, identity::ChatHttpError> change_plan(platform::App& app, const ChangePlanRequest& request);

platform::Answer subscription_change_plan(commands::Context context, std::string new_plan,
                                          std::optional<std::string> plan_type);
platform::Answer cancel(commands::Context context, std::optional<std::string> plan_type);
platform::Answer reactivate(commands::Context context, std::optional<std::string> plan_type);

}  // namespace app::credit
