// The agent wallet's addresses, one per chain family, as the service holds them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

// The chain family is text and not an enum, so a family this code does not know can still be read
// and passed on.
struct WalletAddress {
  std::string chain_type;  // "ethereum", "solana", …
  std::string wallet_address;
  // Optional, so a wallet without a status stays distinct from one whose status is empty text.
  std::optional<std::string> status;
};
constexpr auto json_record(base::json::For<WalletAddress>) {
  using base::json::field;
  using T = WalletAddress;
  return base::json::record<T>("WalletAddress", field<&T::chain_type>("chain_type").front("chainType"),
                               field<&T::wallet_address>("wallet_address").front("walletAddress"),
                               field<&T::status>("status"));
}

struct WalletsResponse {
  std::string container_id;
  std::string user_id;
  std::vector<WalletAddress> wallets;  // the service's order, nothing filtered
};
// The elements of wallets have their own table above, so a change to the fields of one wallet
// belongs there and not here.
constexpr auto json_record(base::json::For<WalletsResponse>) {
  using base::json::field;
  using T = WalletsResponse;
  return base::json::record<T>("WalletsResponse", field<&T::container_id>("container_id").front("containerId"),
                               field<&T::user_id>("user_id").front("userId"), field<&T::wallets>("wallets"));
}

// Without a stored session this ends in auth_required before any request goes out.
std::expected<WalletsResponse, identity::ChatHttpError> wallet_get_addresses(commands::Context context);

}  // namespace app::wallet
