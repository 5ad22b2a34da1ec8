// The agent wallet.
#include "app/commands/tables.h"
#include "app/wallet/wallet_addresses.h"
#include "app/wallet/wallet_export_key.h"
#include "app/wallet/wallet_onramp.h"
#include "app/wallet/wallet_policy.h"
#include "app/wallet/wallet_portfolio.h"

namespace app::commands {

// Builds the wallet rows, all asynchronous and wrapped in service_call. The functions that export
// a key or set or delete a policy take an actionToken beside the chainType, while the reading ones
// take no token. An exception in any of them reaches the page as the generic failure record, with
// its cause kept to the log.
std::vector<Entry> wallet_commands() {
  namespace w = wallet;
  // chainType is marked with in_url for wallet_get_policy only; the rows that pair it with
  // actionToken leave both keys unmarked. Check a new row's keys against how its function uses
  // them and not against a neighbour.
  return {
      service_call(async_command<&w::wallet_coinbase_onramp>("wallet_coinbase_onramp", Owner::wallet,
                                                             {"amountUsd", "destinationAddress", "network"})),
      service_call(async_command<&w::wallet_delete_policy>("wallet_delete_policy",
                                                           Owner::wallet, {"chainType", "actionToken"})),
      service_call(async_command<&w::wallet_export_key>("wallet_export_key",
                                                        Owner::wallet, {"chainType", "actionToken"})),
      service_call(async_command<&w::wallet_get_addresses>("wallet_get_addresses", Owner::wallet)),
      service_call(async_command<&w::wallet_get_evm_portfolio>("wallet_get_evm_portfolio", Owner::wallet)),
      in_url({"chainId"},
             service_call(
                 async_command<&w::wallet_get_evm_tokens>("wallet_get_evm_tokens", Owner::wallet, {"chainId"}))),
      in_url({"chainType"},
             service_call(async_command<&w::wallet_get_policy>("wallet_get_policy", Owner::wallet, {"chainType"}))),
      service_call(async_command<&w::wallet_get_svm_portfolio>("wallet_get_svm_portfolio", Owner::wallet)),
      service_call(async_command<&w::wallet_set_policy>("wallet_set_policy",
                                                        Owner::wallet, {"chainType", "actionToken"})),
  };
}

}  // namespace app::commands
