/*
 * Fetches a user's staking bonus with a GET through billing_call, on the path that woo_bonus_path
 * builds.
 */
#include "app/credit/woo_bonus.h"

#include "app/credit/credit_call.h"
#include "base/percent.h"

namespace app::credit {

std::string woo_bonus_path(std::string_view user_id) {
  // Encoding the id keeps a slash in it from adding a segment before woo-bonus.
  return "/api/public/users/" + base::percent::encode(user_id) + "/woo-bonus";
}

std::expected<WooBonusResponse, identity::ChatHttpError> get_woo_bonus(commands::Context context,
                                                                         std::string user_id) {
  return billing_call<WooBonusResponse>(context.app,
                                        {.method = "GET", .path = woo_bonus_path(user_id), .body = std::nullopt});
}

}  // namespace app::credit
