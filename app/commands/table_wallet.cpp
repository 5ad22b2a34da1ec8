// The agent wallet.
#include "app/commands/tables.h"

namespace app::commands {

std::vector<Entry> wallet_commands() {
  return {
      not_built("wallet_coinbase_onramp", Kind::async, Owner::wallet, {{"amountUsd", "number"}, {"destinationAddress", "text"}, {"network", "text"}}),
      not_built("wallet_delete_policy", Kind::async, Owner::wallet, {{"chainType", "text"}, {"actionToken", "text"}}),
      not_built("wallet_export_key", Kind::async, Owner::wallet, {{"chainType", "text"}, {"actionToken", "text"}}),
      not_built("wallet_get_addresses", Kind::async, Owner::wallet),
      not_built("wallet_get_evm_portfolio", Kind::async, Owner::wallet),
      not_built("wallet_get_evm_tokens", Kind::async, Owner::wallet, {{"chainId", "text"}}),
      not_built("wallet_get_policy", Kind::async, Owner::wallet, {{"chainType", "text"}}),
      not_built("wallet_get_svm_portfolio", Kind::async, Owner::wallet),
      not_built("wallet_set_policy", Kind::async, Owner::wallet, {{"chainType", "text"}, {"actionToken", "text"}}),
  };
}

}  // namespace app::commands
