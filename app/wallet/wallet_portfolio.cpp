/*
 * Fetches the EVM and SVM holdings of the session's container, each with one GET through
 * container_get, which looks up the container id and adds it to the query.
 */
#include "app/wallet/wallet_portfolio.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

std::expected<EvmPortfolioResponse, ChatHttpError> wallet_get_evm_portfolio(commands::Context context) {
  return container_get<EvmPortfolioResponse>(context.app, "/api/cloud/containers/portfolio/evm");
}

std::expected<EvmTokensResponse, ChatHttpError> wallet_get_evm_tokens(commands::Context context, std::string chain_id) {
  // For chain "eth" and container "c1" the query is container_id=c1&chain_id=eth.
  return container_get<EvmTokensResponse>(context.app, "/api/cloud/containers/portfolio/evm/tokens",
                                           base::percent::QueryParam{"chain_id", chain_id});
}

std::expected<SvmPortfolioResponse, ChatHttpError> wallet_get_svm_portfolio(commands::Context context) {
  return container_get<SvmPortfolioResponse>(context.app, "/api/cloud/containers/portfolio/svm");
}

}  // namespace app::wallet
