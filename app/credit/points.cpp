/*
 * Makes two plain calls to the points endpoints, a GET for the balance and a POST with the number
 * to exchange, and returns the reply record or the billing error as it came.
 */
#include "app/credit/points.h"

#include "app/credit/credit_call.h"

namespace app::credit {

std::expected<PointsExchangeBalance, identity::ChatHttpError> get_points_balance(commands::Context context) {
  return billing_call<PointsExchangeBalance>(context.app, {.method = "GET", .path = "/api/points/balance", .body = {}});
}

std::expected<PointsExchangeResponse, identity::ChatHttpError> exchange_points(commands::Context context,
                                                                                     double points) {
  return billing_call<PointsExchangeResponse>(
      context.app,
      {.method = "POST", .path = "/api/points/exchange", .body = base::json::write_text(PointsExchangeRequest{points})});
}

}  // namespace app::credit
