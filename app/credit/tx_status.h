// The status of one top-up (a token transfer's hash or a card checkout session's id), as
// the credit service reports it; the page polls it after a checkout return, so a return
// link is only ever a reason to ask, never proof of payment.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::credit {

struct TxStatusResponse {
  std::optional<std::string> status;
  bool credited = false;
  bool pending = false;
  std::optional<double> balance_after;
  std::optional<std::string> tx_hash;
  std::optional<std::string> chain;
  std::optional<double> amount;
  std::optional<std::string> container_id;
  std::optional<std::string> machine_ipv6;
  std::optional<std::string> error_message;
  std::optional<std::string> processed_at;
  std::optional<std::string> from_wallet;
};
constexpr auto json_record(base::json::For<TxStatusResponse>) {
  using base::json::field;
  using T = TxStatusResponse;
  return base::json::record<T>("TxStatusResponse", field<&T::status>("status"),
                               field<&T::credited>("credited").or_default(), field<&T::pending>("pending").or_default(),
                               field<&T::balance_after>("balance_after").front("balanceAfter"),
                               field<&T::tx_hash>("tx_hash").front("txHash"), field<&T::chain>("chain"),
                               field<&T::amount>("amount"), field<&T::container_id>("container_id").front("containerId"),
                               field<&T::machine_ipv6>("machine_ipv6").front("machineIpv6"),
                               field<&T::error_message>("error_message").front("errorMessage"),
                               field<&T::processed_at>("processed_at").front("processedAt"),
                               field<&T::from_wallet>("from_wallet").front("fromWallet"));
}

// GET /api/tx/<id as one percent-encoded path segment>.
std::expected<TxStatusResponse, identity::ChatHttpError> get_tx_status(platform::App& app, const std::string& tx_hash);

std::expected<TxStatusResponse, identity::ChatHttpError> credit_tx_status(commands::Context context,
                                                                         std::string tx_hash);

}  // namespace app::credit
