// The top-up bonus for a user who stakes the outside token: the wallets checked, the
// largest stake, the bonus percent and the matched wallet, as the credit service reports
// them for one user id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct WooBonusWalletChecked {
  std::string wallet;
  double staked_woo = 0;
};
constexpr auto json_record(base::json::For<WooBonusWalletChecked>) {
  using base::json::field;
  using T = WooBonusWalletChecked;
  return base::json::record<T>("WooBonusWalletChecked", field<&T::wallet>("wallet").or_default(),
                               field<&T::staked_woo>("staked_woo").front("stakedWoo").or_default())
      .or_array_by_position();
}

struct WooBonusResponse {
  std::string user_id;
  std::vector<WooBonusWalletChecked> wallets_checked;
  std::int64_t wallet_count = 0;
  double max_staked_woo = 0;
  double bonus_percent = 0;
  std::optional<std::string> matched_wallet;
};
constexpr auto json_record(base::json::For<WooBonusResponse>) {
  using base::json::field;
  using T = WooBonusResponse;
  return base::json::record<T>("WooBonusResponse", field<&T::user_id>("user_id").front("userId").or_default(),
                               field<&T::wallets_checked>("wallets_checked").front("walletsChecked").or_default(),
                               field<&T::wallet_count>("wallet_count").front("walletCount").or_default(),
                               field<&T::max_staked_woo>("max_staked_woo").front("maxStakedWoo").or_default(),
                               field<&T::bonus_percent>("bonus_percent").front("bonusPercent").or_default(),
                               field<&T::matched_wallet>("matched_wallet").front("matchedWallet"))
      .or_array_by_position();
}

// "/api/public/users/<user id as one percent-encoded segment>/woo-bonus".
std::string woo_bonus_path(std::string_view user_id);

std::expected<WooBonusResponse, identity::ChatHttpError> get_woo_bonus(commands::Context context,
                                                                         std::string user_id);

}  // namespace app::credit
