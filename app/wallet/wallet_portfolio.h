// What the agent's two wallets hold: the EVM wallet per chain and per token, the SVM
// wallet per token. Values and quantities stay the service's own number literals.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::wallet {

using base::json::Decimal;

struct EvmChainAsset {
  std::string id;  // what wallet_get_evm_tokens takes as chainId
  std::string name;
  std::string logo_url;
  // Decimal and not double, so a value such as 0.1 is not rounded to the nearest binary fraction
  // on its way through.
  Decimal usd_value;
};
constexpr auto json_record(base::json::For<EvmChainAsset>) {
  using base::json::field;
  using T = EvmChainAsset;
  return base::json::record<T>("EvmChainAsset", field<&T::id>("id"), field<&T::name>("name"),
                               field<&T::logo_url>("logo_url").front("logoUrl"),
                               field<&T::usd_value>("usd_value").front("usdValue"));
}

// The total is a field of the reply; nothing here adds up chain_list, so the two need not agree to
// the last digit.
struct EvmPortfolioResponse {
  Decimal total_usd_value;
  std::vector<EvmChainAsset> chain_list;
};
constexpr auto json_record(base::json::For<EvmPortfolioResponse>) {
  using base::json::field;
  using T = EvmPortfolioResponse;
  return base::json::record<T>("EvmPortfolioResponse", field<&T::total_usd_value>("total_usd_value").front("totalUsdValue"),
                               field<&T::chain_list>("chain_list").front("chainList"));
}

// Every token carries its own chain_id, so it can be used apart from the response it came in.
struct EvmTokenAsset {
  std::string chain_id;
  std::string address;
  std::string symbol;
  std::string name;
  std::string logo_url;
  // Value, amount and price are read as three separate figures. None is computed from the others
  // here, so amount times price may differ from usd_value through rounding.
  Decimal usd_value;
  Decimal amount;
  Decimal price;
  // An absent count is not the same as 0, which is a valid number of decimals. Nothing here scales
  // amount by it.
  std::optional<std::uint32_t> decimals;
  // Three states: true, false and not stated. Testing the optional alone says only whether the
  // field came, not whether the token is native.
  std::optional<bool> is_native;
};
constexpr auto json_record(base::json::For<EvmTokenAsset>) {
  using base::json::field;
  using T = EvmTokenAsset;
  return base::json::record<T>("EvmTokenAsset", field<&T::chain_id>("chain_id").front("chainId"),
                               field<&T::address>("address"), field<&T::symbol>("symbol"), field<&T::name>("name"),
                               field<&T::logo_url>("logo_url").front("logoUrl"),
                               field<&T::usd_value>("usd_value").front("usdValue"), field<&T::amount>("amount"),
                               field<&T::price>("price"), field<&T::decimals>("decimals"),
                               field<&T::is_native>("is_native").front("isNative"));
}

// The list sits in an object under "tokens", not in a bare array, and comes without a total,
// unlike the two portfolio replies.
struct EvmTokensResponse {
  std::vector<EvmTokenAsset> tokens;
};
constexpr auto json_record(base::json::For<EvmTokensResponse>) {
  return base::json::record<EvmTokensResponse>("EvmTokensResponse",
                                               base::json::field<&EvmTokensResponse::tokens>("tokens"));
}

// Close to EvmTokenAsset but not interchangeable: there is no chain_id, decimals or is_native, and
// the quantity is called balance instead of amount.
struct SvmTokenAsset {
  std::string address;
  std::string symbol;
  std::string name;
  std::string logo_url;
  Decimal usd_value;
  Decimal balance;
  Decimal price;
};
constexpr auto json_record(base::json::For<SvmTokenAsset>) {
  using base::json::field;
  using T = SvmTokenAsset;
  return base::json::record<T>("SvmTokenAsset", field<&T::address>("address"), field<&T::symbol>("symbol"),
                               field<&T::name>("name"), field<&T::logo_url>("logo_url").front("logoUrl"),
                               field<&T::usd_value>("usd_value").front("usdValue"), field<&T::balance>("balance"),
                               field<&T::price>("price"));
}

// One reply holds both the total and the tokens, so the SVM side needs no second call per chain as
// the EVM side does.
struct SvmPortfolioResponse {
  Decimal total_usd_value;
  std::vector<SvmTokenAsset> items;
};
constexpr auto json_record(base::json::For<SvmPortfolioResponse>) {
  using base::json::field;
  using T = SvmPortfolioResponse;
  // The token list is named "items" here but "tokens" in EvmTokensResponse; code shared between
  // the two has to allow for that.
  return base::json::record<T>("SvmPortfolioResponse", field<&T::total_usd_value>("total_usd_value").front("totalUsdValue"),
                               field<&T::items>("items"));
}

std::expected<EvmPortfolioResponse, identity::ChatHttpError> wallet_get_evm_portfolio(commands::Context context);
// chain_id is the id of an entry in chain_list, so the EVM portfolio is normally fetched first. It
// is not checked against that list before it is sent.
std::expected<EvmTokensResponse, identity::ChatHttpError> wallet_get_evm_tokens(commands::Context context,
                                                                               std::string chain_id);
std::expected<SvmPortfolioResponse, identity::ChatHttpError> wallet_get_svm_portfolio(commands::Context context);

}  // namespace app::wallet
