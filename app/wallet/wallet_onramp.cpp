/*
 * Creates an on-ramp session at the account service and checks the returned address before the
 * caller sees it. The request goes over road A and needs no container id, since the destination
 * address is given by the caller.
 */
#include "app/wallet/wallet_onramp.h"

#include "app/wallet/wallet_frame.h"
#include "base/url.h"

namespace app::wallet {

std::expected<CoinbaseOnrampResponse, ChatHttpError> wallet_coinbase_onramp(commands::Context context,
                                                                            double amount_usd,
                                                                            std::string destination_address,
                                                                            std::string network) {
  const OnrampRequest request{.amount_usd = amount_usd,
                              .destination = "wallet",
                              .destination_address = std::move(destination_address),
                              .network = std::move(network)};
  auto session = http_request_with_headers<CoinbaseOnrampResponse>(context.app, base::ServiceHost::Account,
                                                {.method = "POST",
                                                 .path = "/v1/private/coinbase/onramp-session",
                                                 .headers = {},
                                                 .body = base::json::write_text(request)});
  // Errors and replies with an empty address go back unchanged; the caller must handle the empty
  // address itself.
  if (!session || session->onramp_url.empty()) return session;
  if (auto openable = base::url::check_browser_url(session->onramp_url); !openable) {
    // The whole reply is given up here, quote included, although the service has already answered
    // with success.
    return std::unexpected(ChatHttpError::parse("onramp_url: " + openable.error()));
  }
  return session;
}

}  // namespace app::wallet
