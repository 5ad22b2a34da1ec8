/*
 * Sends plan changes, cancellations and reactivations to the subscription side of billing. Each
 * command first turns the optional kind text into a PlanType and stops with an argument error if
 * that fails. Cancelling and reactivating share one helper and differ only in the path, while the
 * reply to a plan change is also adjusted and checked before it becomes an answer.
 */
#include "app/credit/plan_change.h"

#include "app/commands/answer.h"
#include "app/commands/arguments.h"
#include "app/credit/credit_call.h"
#include "app/credit/payment_page.h"

namespace app::credit {

using identity::ChatHttpError;

namespace {

platform::Answer line_action(commands::Context context, std::string_view path, const std::optional<std::string>& text) {
  auto plan_type = read_plan_type(context.command, text);
  if (!plan_type) return std::unexpected(platform::Json(std::move(plan_type.error())));
  return commands::to_answer(billing_call<CancelResponse>(
      context.app,
      {.method = "POST", .path = std::string(path), .body = base::json::write_text(PlanTypeRequest{*plan_type})},
      Billing::subscription));
}

}  // namespace

std::expected<std::optional<PlanType>, std::string> read_plan_type(std::string_view command,
                                                                  const std::optional<std::string>& text) {
  // An absent kind is a success holding an empty optional, and the request body then leaves
  // planType out. The comparisons below are exact, so "Credit" is refused.
  if (!text) return std::nullopt;
  if (*text == "credit") return PlanType::credit;
  if (*text == "machine") return PlanType::machine;
  return std::unexpected(commands::invalid_args(
      command, "planType", "unknown variant, expected `credit` or `machine`"));
}

std::expected<ChangePlanResponse, ChatHttpError> change_plan(platform::App& app, const ChangePlanRequest& request) {
  auto reply = billing_call<ChangePlanResponse>(
      app, {.method = "POST", .path = "/api/change-plan", .body = base::json::write_text(request)}, Billing::subscription);
  if (!reply) return reply;
  if (reply->action == ChangePlanAction::upgrade_requires3ds) reply->action = ChangePlanAction::upgrade_requires_3ds;
  // The check gets a copy of the address and its result is not used further, because an accepted
  // address comes back unchanged and reply still holds it. A refused one turns the whole call into
  // an error even though the service has already answered the change.
  if (reply->hosted_invoice_url) {
    auto page = checked_payment_page({*reply->hosted_invoice_url});
    if (!page) return std::unexpected(std::move(page.error()));
  }
  return reply;
}

platform::Answer subscription_change_plan(commands::Context context, std::string new_plan,
                                          std::optional<std::string> plan_type) {
  auto type = read_plan_type(context.command, plan_type);
  if (!type) return std::unexpected(platform::Json(std::move(type.error())));
  return commands::to_answer(change_plan(context.app, {std::move(new_plan), *type}));
}

platform::Answer cancel(commands::Context context, std::optional<std::string> plan_type) {
  return line_action(context, "/api/cancel", plan_type);
}

platform::Answer reactivate(commands::Context context, std::optional<std::string> plan_type) {
  return line_action(context, "/api/reactivate", plan_type);
}

}  // namespace app::credit
