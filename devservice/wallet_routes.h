// The agent wallet's routes, one wallet per chain family and container, in memory.
// Every route needs a live bearer access token (401 otherwise).
//
// AI API ("/ai/api/cloud/containers", the container named by the query container_id,
// 400 when empty):
//   GET    /wallets                  {"container_id","user_id","wallets":[ethereum, solana]}
//   GET    /portfolio/evm            {"total_usd_value","chain_list":[{"id","name","logo_url","usd_value"}]}
//   GET    /portfolio/evm/tokens     &chain_id= → {"tokens":[…]}; an unknown chain has none
//   GET    /portfolio/svm            {"total_usd_value","items":[…]}
//   GET    /wallet/policy            &chain_type= → the policy, or 404 when there is none
//   PUT    /wallet/policy            {"chain_type","container_id","rules"} → {"status","policy_id","rules"}
//   DELETE /wallet/policy            {"chain_type","container_id"} → 204
// Preview host ("/preview", the container named by fly-force-instance-id):
//   POST   /wallet/export            {"chain_type"} → {"private_key"}
// Account API ("/account"):
//   POST   /v1/private/coinbase/onramp-session
//                                    {"amount_usd" > 0,"destination":"wallet","destination_address","network"}
//                                    → {"onramp_url" (a page of this stand-in),"quote"}
//   GET    /onramp?session=          that page
// A policy change needs, once the user has two-factor authentication on, a live action
// token of that user in X-Action-Token (403 otherwise); a key export always does.
#pragma once

#include <memory>

#include "devservice/server.h"
#include "devservice/two_factor_routes.h"

namespace devservice {

void install_wallet_routes(Server& server, std::shared_ptr<TwoFactorAccounts> two_factor);

}  // namespace devservice
