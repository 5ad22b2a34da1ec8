// The subscription service's two enumerations and its description of the user's
// subscription: up to two lines (a credit plan and a machine plan) and a flat summary.
#pragma once

#include <optional>
#include <string>

#include "base/json_record.h"

namespace app::credit {

// The kind of a subscription line, used in request bodies and in replies.
enum class PlanType { credit, machine };
constexpr auto json_enum(base::json::For<PlanType>) {
  // These texts are what JSON uses. read_plan_type compares command arguments with the same two
  // words by hand, so a new kind has to be added there as well.
  return base::json::enumeration<PlanType>("PlanType", {{PlanType::credit, "credit"}, {PlanType::machine, "machine"}});
}

// The state of a line. The enumerators include both canceled and expired, and both incomplete and
// incomplete_expired, so a test for one does not cover its neighbour.
enum class SubscriptionStatus { active, canceled, past_due, expired, trialing, incomplete, incomplete_expired, unpaid };
constexpr auto json_enum(base::json::For<SubscriptionStatus>) {
  using S = SubscriptionStatus;
  // The table ties each enumerator to its JSON text. A new status needs a row here as well as an
  // enumerator.
  return base::json::enumeration<S>("SubscriptionStatus",
                                    {{S::active, "active"},
                                     {S::canceled, "canceled"},
                                     {S::past_due, "past_due"},
                                     {S::expired, "expired"},
                                     {S::trialing, "trialing"},
                                     {S::incomplete, "incomplete"},
                                     {S::incomplete_expired, "incomplete_expired"},
                                     {S::unpaid, "unpaid"}});
}

// One subscription line in full. The response below holds up to two of them, one for each kind of
// plan.
struct SubDetail {
  bool subscribed = false;
  std::string plan;
  // Starts as credit even for a record placed in machine_sub. The slot and this field are separate
  // facts, and nothing here checks that they agree.
  PlanType plan_type = PlanType::credit;
  // Starts as expired and not as active, the first enumerator, so a freshly made record does not
  // look like a running subscription.
  SubscriptionStatus status = SubscriptionStatus::expired;
  double daily_credit_limit = 0;
  double price_usd = 0;
  // Times are kept as the service's text; nothing here parses or compares them.
  std::string current_period_start;
  std::string current_period_end;
  std::optional<std::string> renews_at;
  std::optional<std::string> expires_at;
  // A flag beside the optional times cancel_at and canceled_at. The three are carried
  // independently, so a true flag does not promise that either time is present.
  bool cancel_at_period_end = false;
  std::optional<std::string> canceled_at;
  std::optional<std::string> cancel_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> trial_end;
  // Required text in a line, while the other stripe identifiers are optional, so a missing one
  // shows here as empty text and not as none.
  std::string stripe_subscription_id;
  // None when no change of plan is waiting to be reported; plan above is a separate field and is
  // not altered by it.
  std::optional<std::string> pending_plan;
  std::optional<std::string> stripe_price_id;
  std::optional<std::string> stripe_product_id;
  std::optional<std::string> latest_invoice_id;
  std::optional<std::string> stripe_customer_id;
  std::optional<std::string> synced_at;
};
constexpr auto json_record(base::json::For<SubDetail>) {
  using base::json::field;
  using T = SubDetail;
  // Fields that are plain values carry or_default and optional ones do not. Where the names
  // differ, the page gets the camelCase form: price_usd is read and priceUsd is written. The list
  // order must match the service's when a line arrives as an array, so it is part of the format
  // and not just layout.
  return base::json::record<T>(
      "SubDetail", field<&T::subscribed>("subscribed").or_default(), field<&T::plan>("plan").or_default(),
      field<&T::plan_type>("plan_type").front("planType").or_default(), field<&T::status>("status").or_default(),
      field<&T::daily_credit_limit>("daily_credit_limit").front("dailyCreditLimit").or_default(),
      field<&T::price_usd>("price_usd").front("priceUsd").or_default(),
      field<&T::current_period_start>("current_period_start").front("currentPeriodStart").or_default(),
      field<&T::current_period_end>("current_period_end").front("currentPeriodEnd").or_default(),
      field<&T::renews_at>("renews_at").front("renewsAt"), field<&T::expires_at>("expires_at").front("expiresAt"),
      field<&T::cancel_at_period_end>("cancel_at_period_end").front("cancelAtPeriodEnd").or_default(),
      field<&T::canceled_at>("canceled_at").front("canceledAt"), field<&T::cancel_at>("cancel_at").front("cancelAt"),
      field<&T::ended_at>("ended_at").front("endedAt"), field<&T::trial_end>("trial_end").front("trialEnd"),
      field<&T::stripe_subscription_id>("stripe_subscription_id").front("stripeSubscriptionId").or_default(),
      field<&T::pending_plan>("pending_plan").front("pendingPlan"),
      field<&T::stripe_price_id>("stripe_price_id").front("stripePriceId"),
      field<&T::stripe_product_id>("stripe_product_id").front("stripeProductId"),
      field<&T::latest_invoice_id>("latest_invoice_id").front("latestInvoiceId"),
      field<&T::stripe_customer_id>("stripe_customer_id").front("stripeCustomerId"),
      field<&T::synced_at>("synced_at").front("syncedAt")).or_array_by_position();
}

// The whole answer: one flag, the two lines, and a flat summary repeating most of a line's fields
// as optionals.
struct SubscriptionResponse {
  bool subscribed = false;
  // None means the reply holds no line of this kind, which differs from a line whose subscribed is
  // false. Test the optional before reading it.
  std::optional<SubDetail> credit_sub;
  std::optional<SubDetail> machine_sub;
  // From here on the summary stands beside the lines. No code here copies it from credit_sub or
  // machine_sub, so filling one leaves the other as it was.
  std::optional<std::string> plan;
  std::optional<std::string> pending_plan;
  // Optional here, so a missing status stays none, while a line's status starts as expired.
  std::optional<SubscriptionStatus> status;
  // None is not the same as zero: zero is a limit the service stated, none is a limit it did not
  // give.
  std::optional<double> daily_credit_limit;
  std::optional<double> price_usd;
  std::optional<std::string> current_period_start;
  std::optional<std::string> current_period_end;
  std::optional<std::string> renews_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> canceled_at;
  std::optional<std::string> stripe_subscription_id;
  // Three states, unlike the plain flag in a line: none says the summary is silent about
  // cancellation.
  std::optional<bool> cancel_at_period_end;
  std::optional<std::string> cancel_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> trial_end;
  std::optional<std::string> stripe_price_id;
  std::optional<std::string> stripe_product_id;
  std::optional<std::string> latest_invoice_id;
  std::optional<std::string> stripe_customer_id;
  std::optional<std::string> synced_at;
};
constexpr auto json_record(base::json::For<SubscriptionResponse>) {
  using base::json::field;
  using T = SubscriptionResponse;
  // Only subscribed has or_default, as the one member that is not optional. The order differs from
  // SubDetail's: canceled_at comes before cancel_at_period_end here and after it there, so the two
  // lists cannot be swapped or copied for array replies.
  return base::json::record<T>(
      "SubscriptionResponse", field<&T::subscribed>("subscribed").or_default(),
      field<&T::credit_sub>("credit_sub").front("creditSub"), field<&T::machine_sub>("machine_sub").front("machineSub"),
      field<&T::plan>("plan"), field<&T::pending_plan>("pending_plan").front("pendingPlan"), field<&T::status>("status"),
      field<&T::daily_credit_limit>("daily_credit_limit").front("dailyCreditLimit"),
      field<&T::price_usd>("price_usd").front("priceUsd"),
      field<&T::current_period_start>("current_period_start").front("currentPeriodStart"),
      field<&T::current_period_end>("current_period_end").front("currentPeriodEnd"),
      field<&T::renews_at>("renews_at").front("renewsAt"), field<&T::expires_at>("expires_at").front("expiresAt"),
      field<&T::canceled_at>("canceled_at").front("canceledAt"),
      field<&T::stripe_subscription_id>("stripe_subscription_id").front("stripeSubscriptionId"),
      field<&T::cancel_at_period_end>("cancel_at_period_end").front("cancelAtPeriodEnd"),
      field<&T::cancel_at>("cancel_at").front("cancelAt"), field<&T::ended_at>("ended_at").front("endedAt"),
      field<&T::trial_end>("trial_end").front("trialEnd"),
      field<&T::stripe_price_id>("stripe_price_id").front("stripePriceId"),
      field<&T::stripe_product_id>("stripe_product_id").front("stripeProductId"),
      field<&T::latest_invoice_id>("latest_invoice_id").front("latestInvoiceId"),
      field<&T::stripe_customer_id>("stripe_customer_id").front("stripeCustomerId"),
      field<&T::synced_at>("synced_at").front("syncedAt")).or_array_by_position();
}

}  // namespace app::credit
