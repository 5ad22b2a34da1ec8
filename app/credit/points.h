// The points account on the credit service: its balance, and exchanging points for
// credits. The number of points goes to the service unchecked; the service decides.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct PointsExchangeRequest {
  double points = 0;  // written in floating form (100 as 100.0)
};
constexpr auto json_record(base::json::For<PointsExchangeRequest>) {
  using base::json::field;
  return base::json::record<PointsExchangeRequest>("PointsExchangeRequest",
                                                   field<&PointsExchangeRequest::points>("points"));
}

// The account's figures as the service reports them. Nothing here derives one from another, so
// available_points is not recomputed from the earned and exchanged totals.
struct PointsExchangeBalance {
  std::string user_id;
  double total_earned_points = 0;
  double exchanged_points = 0;
  double exchanged_credits = 0;
  double available_points = 0;
  // Held as text, unlike the figures above, so it is carried along without any arithmetic.
  std::string exchange_rate;
};
constexpr auto json_record(base::json::For<PointsExchangeBalance>) {
  using base::json::field;
  using T = PointsExchangeBalance;
  // The first key is the service's and the front key is the page's: total_earned_points comes in
  // and totalEarnedPoints goes out. The order of the fields counts too, since a reply may be an
  // array read by position; a field inserted in the middle would shift the meaning of those after
  // it.
  return base::json::record<T>("PointsExchangeBalance", field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::total_earned_points>("total_earned_points").front("totalEarnedPoints").or_default(),
                               field<&T::exchanged_points>("exchanged_points").front("exchangedPoints").or_default(),
                               field<&T::exchanged_credits>("exchanged_credits").front("exchangedCredits").or_default(),
                               field<&T::available_points>("available_points").front("availablePoints").or_default(),
                               field<&T::exchange_rate>("exchange_rate").front("exchangeRate").or_default())
      .or_array_by_position();
}

struct PointsExchangeResponse {
  // Starts false, so a record that was never filled in does not claim an exchange.
  bool success = false;
  std::string user_id;
  double points_spent = 0;
  double credits_received = 0;
  // The balance after the exchange is taken from the reply, not worked out from credits_received.
  double new_credit_balance = 0;
  std::string tx_hash;
  // Has three states: none when the service gives no value, otherwise its true or false. Its key
  // has no separate front form because a single word is spelt the same both ways.
  std::optional<bool> idempotent;
};
constexpr auto json_record(base::json::For<PointsExchangeResponse>) {
  using base::json::field;
  using T = PointsExchangeResponse;
  return base::json::record<T>("PointsExchangeResponse", field<&T::success>("success").or_default(),
                               field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::points_spent>("points_spent").front("pointsSpent").or_default(),
                               field<&T::credits_received>("credits_received").front("creditsReceived").or_default(),
                               field<&T::new_credit_balance>("new_credit_balance").front("newCreditBalance").or_default(),
                               field<&T::tx_hash>("tx_hash").front("txHash").or_default(),
                               field<&T::idempotent>("idempotent")).or_array_by_position();
}

std::expected<PointsExchangeBalance, identity::ChatHttpError> get_points_balance(commands::Context context);
std::expected<PointsExchangeResponse, identity::ChatHttpError> exchange_points(commands::Context context,
                                                                                     double points);

}  // namespace app::credit
