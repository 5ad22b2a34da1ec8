// A fiat on-ramp session for funding one of the agent's wallets by card: the service
// creates it and answers the address the page opens in the user's browser.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

struct OnrampRequest {
  double amount_usd = 0;  // as given, written in floating form (20 as 20.0)
  std::string destination = "wallet";
  std::string destination_address;
  std::string network;
};
constexpr auto json_record(base::json::For<OnrampRequest>) {
  using base::json::field;
  using T = OnrampRequest;
  return base::json::record<T>("OnrampRequest", field<&T::amount_usd>("amount_usd"), field<&T::destination>("destination"),
                               field<&T::destination_address>("destination_address"), field<&T::network>("network"));
}

struct CoinbaseOnrampResponse {
  std::string onramp_url;  // empty, https, or loopback http under the stand-in
  std::optional<nlohmann::json> quote;  // passed on untouched
};
constexpr auto json_record(base::json::For<CoinbaseOnrampResponse>) {
  using base::json::field;
  using T = CoinbaseOnrampResponse;
  return base::json::record<T>("CoinbaseOnrampResponse", field<&T::onramp_url>("onramp_url").front("onrampUrl"),
                               field<&T::quote>("quote"));
}

// A non-empty address that the browser must not be sent to fails the call as parse.
std::expected<CoinbaseOnrampResponse, identity::ChatHttpError> wallet_coinbase_onramp(commands::Context context,
                                                                                     double amount_usd,
                                                                                     std::string destination_address,
                                                                                     std::string network);

}  // namespace app::wallet
