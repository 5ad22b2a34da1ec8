/*
 * Fetches the wallet addresses of the session's container with one GET through container_get.
 */
#include "app/wallet/wallet_addresses.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

std::expected<WalletsResponse, ChatHttpError> wallet_get_addresses(commands::Context context) {
  return container_get<WalletsResponse>(context.app, "/api/cloud/containers/wallets");
}

}  // namespace app::wallet
